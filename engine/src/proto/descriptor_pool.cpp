/*
 * Builds descriptor pools from a .proto source, from the bytes of a descriptor set or from a file
 * holding them. The three ways meet in Pool::from_set: a compiled source is first flattened into a
 * set, and encoded bytes are parsed into one. from_set loads the set into a database and then
 * looks up each file by name, which makes the pool build it at once. Failures come back as text,
 * which the functions taking a path wrap in an EngineError.
 */
#include "proto/descriptor_pool.hpp"

#include <fmt/format.h>
#include <google/protobuf/compiler/importer.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "proto/library_start.hpp"
#include "proto/source_trees.hpp"
#include "quorvel/engine/text/file_bytes.hpp"

namespace quorvel::engine::proto {
namespace {

namespace pb = google::protobuf;

class CompileErrors : public pb::compiler::MultiFileErrorCollector {
  public:
    void AddError(const std::string& filename, int line, int column,
                  const std::string& message) override {
        // A negative line marks an error about the file as a whole, so no position is printed.
        if (line < 0) {
            lines_.push_back(fmt::format("{}: {}", filename, message));
        } else {
            lines_.push_back(fmt::format("{}:{}:{}: {}", filename, line + 1, column + 1, message));
        }
    }
    std::string text() const {
        // The fallback covers an import that failed without reporting anything.
        return lines_.empty() ? std::string("unknown error")
                              : fmt::format("{}", fmt::join(lines_, "; "));
    }

  private:
    std::vector<std::string> lines_;
};

class PoolErrors : public pb::DescriptorPool::ErrorCollector {
  public:
    void AddError(const std::string& filename, const std::string& element_name, const pb::Message*,
                  ErrorLocation, const std::string& message) override {
        if (element_name.empty()) {
            lines_.push_back(fmt::format("{}: {}", filename, message));
        } else {
            lines_.push_back(fmt::format("{}: {}: {}", filename, element_name, message));
        }
    }
    bool empty() const { return lines_.empty(); }
    std::string text() const { return fmt::format("{}", fmt::join(lines_, "; ")); }

  private:
    std::vector<std::string> lines_;
};

// Imports before the files that import them, each file once.
void add_with_imports(const pb::FileDescriptor* file, std::set<std::string>& seen,
                      pb::FileDescriptorSet& set) {
    // Marking the file before its imports are visited keeps shared ones single: if a imports b and
    // c, and both import d, the set receives d, b, c, a.
    if (!seen.insert(file->name()).second) return;
    for (int i = 0; i < file->dependency_count(); ++i)
        add_with_imports(file->dependency(i), seen, set);
    file->CopyTo(set.add_file());
}

}  // namespace

std::expected<SharedPool, std::string> Pool::from_set(const pb::FileDescriptorSet& set) {
    auto built = std::shared_ptr<Pool>(new Pool());
    for (const auto& file : set.file()) {
        // A second copy of a file under the same name must be the same file.
        if (!built->database_.Add(file)) {
            return std::unexpected(
                fmt::format("{}: the set holds two different files of that name", file.name()));
        }
    }
    // The pool keeps raw pointers to the database and the collector, so both live in Pool next to
    // it. Moving the unique_ptr does not move the collector itself, so the reference taken here
    // stays valid.
    auto errors = std::make_unique<PoolErrors>();
    const PoolErrors& seen = *errors;
    built->errors_ = std::move(errors);
    built->pool_ = std::make_unique<pb::DescriptorPool>(&built->database_, built->errors_.get());
    // Every file is built now, so the pool never goes back to the database
    // once it is shared.
    for (const auto& file : set.file()) {
        // The lookup pulls the file and its imports out of the database, which is why the order of
        // the set does not matter for building.
        const auto* descriptor = built->pool_->FindFileByName(file.name());
        if (descriptor == nullptr) {
            if (seen.empty())
                return std::unexpected(fmt::format("{}: cannot be built", file.name()));
            return std::unexpected(seen.text());
        }
        built->files_.push_back(descriptor);
    }
    return SharedPool(std::move(built));
}

std::expected<SharedPool, EngineError> compile_pool(const std::string& path) {
    start_protobuf();
    const std::filesystem::path file(path);
    std::string include = file.parent_path().string();
    if (include.empty()) include = ".";

    pb::compiler::DiskSourceTree disk;
    disk.MapPath("", include);
    GoogleApiSourceTree google_api;
    WellKnownTypeSourceTree well_known;
    ChainedSourceTree chain({&disk, &google_api, &well_known});
    CompileErrors errors;
    pb::compiler::Importer importer(&chain, &errors);
    // The root is imported by its bare name, relative to the mapped folder. For
    // "protos/shop/a.proto" the folder is "protos/shop", so an import of "b.proto" is read from
    // "protos/shop/b.proto".
    const pb::FileDescriptor* root = importer.Import(file.filename().string());
    if (root == nullptr) {
        return std::unexpected(
            EngineError::grpc(fmt::format("failed to compile .proto: {}", errors.text())));
    }
    // The root descriptor belongs to the importer, which ends with this function. Copying the
    // files into a set and building them again gives a pool that owns all it refers to.
    pb::FileDescriptorSet set;
    std::set<std::string> seen;
    add_with_imports(root, seen, set);
    auto pool = Pool::from_set(set);
    if (!pool) {
        return std::unexpected(
            EngineError::grpc(fmt::format("failed to build descriptor pool: {}", pool.error())));
    }
    return std::move(*pool);
}

std::expected<SharedPool, std::string> pool_from_descriptor_set_bytes(std::string_view bytes) {
    start_protobuf();
    pb::FileDescriptorSet set;
    // Zero bytes are a valid encoding of an empty set, so they give a pool without files, not an
    // error.
    if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return std::unexpected(std::string("the bytes do not decode as a FileDescriptorSet"));
    }
    return Pool::from_set(set);
}

std::expected<SharedPool, EngineError> pool_from_descriptor_set_file(const std::string& path) {
    const auto bytes = text::read_file_bytes(path);
    if (!bytes) {
        return std::unexpected(EngineError::grpc(
            fmt::format("cannot read descriptor set {}: {}", path, bytes.error().text)));
    }
    auto pool = pool_from_descriptor_set_bytes(*bytes);
    if (!pool) {
        return std::unexpected(EngineError::grpc(fmt::format(
            "{} is not a valid FileDescriptorSet: {} — it must be a compiled protoset (protoc "
            "--descriptor_set_out / buf build -o), not a .proto source file",
            path, pool.error())));
    }
    return std::move(*pool);
}

}  // namespace quorvel::engine::proto
