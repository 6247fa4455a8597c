#pragma once
// Reading a whole file into memory without iostreams, keeping the
// platform's error: every layer reads its files through this one call.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::engine::text {

// The whole file's bytes, or the platform's error (a folder opens but fails
// on read, with "Is a directory").
[[nodiscard]] std::expected<std::string, std::error_code> read_file_bytes(
    const std::filesystem::path& path);

}  // namespace quorvel::engine::text
