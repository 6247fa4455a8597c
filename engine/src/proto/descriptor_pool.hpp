#pragma once
// Descriptor pools: a `.proto` source compiled on the spot, or a compiled
// descriptor set decoded. A pool is immutable once built and shared by
// reference counting; its message factory makes the dynamic messages of its
// types (the factory locks internally, so the pool may be used from several
// threads).

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"

namespace quorvel::engine::proto {

class Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    const google::protobuf::DescriptorPool& descriptors() const { return *pool_; }
    // The files of the pool in the order of the set it was built from.
    const std::vector<const google::protobuf::FileDescriptor*>& files() const { return files_; }
    // A default instance of a type of this pool.
    const google::protobuf::Message* prototype(const google::protobuf::Descriptor* type) const {
        return factory_.GetPrototype(type);
    }

    // Decodes every file of the set into a new pool; the set must hold every
    // file its files import, in any order. The error is the pool's own text.
    [[nodiscard]] static std::expected<std::shared_ptr<const Pool>, std::string> from_set(
        const google::protobuf::FileDescriptorSet& set);

  private:
    google::protobuf::SimpleDescriptorDatabase database_;
    std::unique_ptr<google::protobuf::DescriptorPool::ErrorCollector> errors_;
    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::vector<const google::protobuf::FileDescriptor*> files_;
    mutable google::protobuf::DynamicMessageFactory factory_;
};

using SharedPool = std::shared_ptr<const Pool>;

// Compiles the file with every file it imports. Imports are looked up in the
// file's own folder ("." for a bare name), then among the built-in
// google/api files, then among the well-known types. Errors:
// "failed to compile .proto: {}", "failed to build descriptor pool: {}".
[[nodiscard]] std::expected<SharedPool, EngineError> compile_pool(const std::string& path);

// Errors: "cannot read descriptor set {path}: {}", "{path} is not a valid
// FileDescriptorSet: {} — it must be a compiled protoset ...".
[[nodiscard]] std::expected<SharedPool, EngineError> pool_from_descriptor_set_file(
    const std::string& path);

// The bytes of an encoded FileDescriptorSet decoded into a pool; the error is
// the decoder's or the pool's text.
[[nodiscard]] std::expected<SharedPool, std::string> pool_from_descriptor_set_bytes(
    std::string_view bytes);

}  // namespace quorvel::engine::proto
