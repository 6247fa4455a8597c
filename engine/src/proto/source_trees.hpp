#pragma once
// The import resolvers of the `.proto` compiler, asked in order for every
// file name: the first one that has the file supplies it.

#include <google/protobuf/compiler/importer.h>

#include <string>
#include <vector>

namespace quorvel::engine::proto {

// Serves the built-in google/api files; maps no file-system paths.
class GoogleApiSourceTree : public google::protobuf::compiler::SourceTree {
  public:
    google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
    std::string GetLastErrorMessage() override { return "File not found."; }
};

// Serves the well-known types (google/protobuf/*.proto) from the
// descriptors compiled into the protobuf library, written back as source.
class WellKnownTypeSourceTree : public google::protobuf::compiler::SourceTree {
  public:
    google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
    std::string GetLastErrorMessage() override { return "File not found."; }
};

// Asks each tree in turn; a tree's error other than "not found" (a file that
// exists but cannot be read) is the one reported when no tree has the file.
class ChainedSourceTree : public google::protobuf::compiler::SourceTree {
  public:
    explicit ChainedSourceTree(std::vector<google::protobuf::compiler::SourceTree*> trees)
        : trees_(std::move(trees)) {}
    google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
    std::string GetLastErrorMessage() override { return last_error_; }

  private:
    std::vector<google::protobuf::compiler::SourceTree*> trees_;
    std::string last_error_ = "File not found.";
};

}  // namespace quorvel::engine::proto
