#pragma once
// Reading a whole file into memory without iostreams, keeping the
// platform's error, and never more than the caller's cap: every layer reads
// its files through this one call (or, for a file that must be text, the
// one beside it that also checks the bytes are UTF-8).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::engine::text {

inline constexpr std::size_t kMebibyte = std::size_t{1} << 20;

struct FileReadLimits {
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    // Refuses devices, FIFOs and sockets (without blocking on a FIFO's open).
    bool regular_only = false;
};

// Why a read failed: the platform's code and the text shown to the user
// (the platform's own text, "not a regular file", or "file is larger than …").
struct FileReadError {
    std::error_code code;
    std::string text;
    friend bool operator==(const FileReadError&, const FileReadError&) = default;
};

// "{what} is larger than {n} MiB", or "{n} bytes" for a cap that is no whole
// number of MiB.
std::string larger_than_text(std::string_view what, std::size_t max_bytes);

// The whole file's bytes, or why not (a folder opens but fails on read, with
// "Is a directory"). A file larger than `limits.max_bytes` fails with EFBIG:
// the size is checked before reading and again while reading, for files whose
// size the platform does not know or that grow.
[[nodiscard]] std::expected<std::string, FileReadError> read_file_bytes(
    const std::filesystem::path& path, FileReadLimits limits = {});

// What reading a file that must be text says when its bytes are not UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// read_file_bytes of a file that must be UTF-8 text: bytes that are not
// fail like any other read (EILSEQ, kInvalidUtf8Text), so the caller's own
// message for an unreadable file says so, and no bad byte reaches a parser.
[[nodiscard]] std::expected<std::string, FileReadError> read_text_file(
    const std::filesystem::path& path, FileReadLimits limits = {});

}  // namespace quorvel::engine::text
