/*
 * Supplies the `.proto` compiler with source text that does not come from disk: the google/api
 * files from built-in text, and the well-known types printed back from their linked descriptors.
 * The chained tree walks its list in order and returns the first stream it is given. Open answers
 * null for a file a tree lacks, and the error message read afterwards says why. A returned stream
 * belongs to the caller.
 */
#include "proto/source_trees.hpp"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/api.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/source_context.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include "proto/google_api_files.hpp"

namespace quorvel::engine::proto {
namespace {

// An input stream that owns the text it reads.
class OwnedTextStream : public google::protobuf::io::ZeroCopyInputStream {
  public:
    explicit OwnedTextStream(std::string text)
        : text_(std::move(text)), stream_(text_.data(), static_cast<int>(text_.size())) {}
    bool Next(const void** data, int* size) override { return stream_.Next(data, size); }
    void BackUp(int count) override { stream_.BackUp(count); }
    bool Skip(int count) override { return stream_.Skip(count); }
    int64_t ByteCount() const override { return stream_.ByteCount(); }

  private:
    // Declared before stream_ because members are initialized in declaration order, and stream_
    // takes a pointer into this string's buffer.
    std::string text_;
    google::protobuf::io::ArrayInputStream stream_;
};

constexpr std::string_view kNotFound = "File not found.";

// A well-known type's file is in the generated pool only when its generated
// code is part of the program; with protobuf linked statically, only what is
// referenced is, so each of them is referenced here.
const google::protobuf::DescriptorPool& well_known_pool() {
    static const bool linked = [] {
        using namespace google::protobuf;
        // One message type pulls in its whole file, so DoubleValue is enough for all the wrapper
        // types.
        const Descriptor* all[] = {Any::descriptor(),
                                   Api::descriptor(),
                                   Duration::descriptor(),
                                   Empty::descriptor(),
                                   FieldMask::descriptor(),
                                   SourceContext::descriptor(),
                                   Struct::descriptor(),
                                   Timestamp::descriptor(),
                                   Type::descriptor(),
                                   DoubleValue::descriptor(),
                                   FileDescriptorProto::descriptor()};
        return std::size(all) > 0;
    }();
    (void)linked;
    return *google::protobuf::DescriptorPool::generated_pool();
}

}  // namespace

google::protobuf::io::ZeroCopyInputStream* GoogleApiSourceTree::Open(const std::string& filename) {
    const auto text = google_api_file(filename);
    if (!text) return nullptr;
    // The stream reads the text in place, so the bytes behind `text` have to outlive it.
    return new google::protobuf::io::ArrayInputStream(text->data(), static_cast<int>(text->size()));
}

google::protobuf::io::ZeroCopyInputStream* WellKnownTypeSourceTree::Open(
    const std::string& filename) {
    // The generated pool also holds other files linked into the program; the prefix keeps those
    // from being served here.
    if (!filename.starts_with("google/protobuf/")) return nullptr;
    const auto* file = well_known_pool().FindFileByName(filename);
    if (file == nullptr) return nullptr;
    // DebugString returns a temporary, so the stream has to own the text.
    return new OwnedTextStream(file->DebugString());
}

google::protobuf::io::ZeroCopyInputStream* ChainedSourceTree::Open(const std::string& filename) {
    // Reset for each file, so an error from an earlier Open is not reported for this one.
    last_error_ = kNotFound;
    for (auto* tree : trees_) {
        if (auto* stream = tree->Open(filename)) return stream;
        // Only the first real error is kept: answers of "File not found.", "Permission denied" and
        // "Is a directory" leave "Permission denied".
        if (std::string error = tree->GetLastErrorMessage();
            last_error_ == kNotFound && error != kNotFound && !error.empty()) {
            last_error_ = std::move(error);
        }
    }
    return nullptr;
}

}  // namespace quorvel::engine::proto
