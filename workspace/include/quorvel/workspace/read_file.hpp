#pragma once
// Reading a whole file into memory without iostreams, keeping the
// platform's error, and never more than the caller's cap.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "quorvel/workspace/workspace_error.hpp"

namespace quorvel::workspace {

inline constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// The largest workspace file (a collection, chain, environment, overlay...)
// that is read; a larger one is a load error, not an allocation failure.
inline constexpr std::size_t kMaxWorkspaceFileBytes = 64 * kMebibyte;

struct ReadLimits {
    std::size_t max_bytes;
    // Refuses devices, FIFOs and sockets (without blocking on a FIFO's open).
    bool regular_only = false;
};

// The whole file's bytes, or the platform's error (opening a folder fails on
// read). A file larger than `limits.max_bytes` fails with EFBIG and the text
// "file is larger than {n} MiB": the size is checked before reading and again
// while reading, for files whose size the platform does not know or that grow.
std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path,
                                                    ReadLimits limits);

}  // namespace quorvel::workspace
