#pragma once
// What this build of the engine got where the build can take more than one
// road: which libcurl (the project-built archive or the system's shared
// library, and its version), which OpenSSL, and whether protobuf starts on
// first use or at program start. Shown by `quorvel --version --verbose`, so
// that a bug report says which program it is about.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::core {

struct LinkedLibrary {
    std::string_view name;  // "libcurl", "OpenSSL", "protobuf"
    std::string what;       // its version and how this build has it
};

// One entry each for libcurl, OpenSSL and protobuf, in that order.
std::vector<LinkedLibrary> linked_libraries();

}  // namespace quorvel::engine::core
