#pragma once
// Reading a whole file into memory without iostreams, keeping the
// platform's error.

#include <expected>
#include <filesystem>
#include <string>

#include "quorvel/workspace/workspace_error.hpp"

namespace quorvel::workspace {

// The whole file's bytes, or the platform's error (opening a folder fails on read).
std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path);

}  // namespace quorvel::workspace
