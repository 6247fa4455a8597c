#include "quorvel/engine/text/file_bytes.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "quorvel/schema/text/utf8.hpp"

namespace quorvel::engine::text {
namespace {

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser() { ::close(fd_); }

  private:
    int fd_;
};

FileReadError platform_error(int err) {
    const std::error_code code(err, std::system_category());
    return {code, code.message()};
}

FileReadError too_large(std::size_t max_bytes) {
    return {std::make_error_code(std::errc::file_too_large), larger_than_text("file", max_bytes)};
}

}  // namespace

std::string larger_than_text(std::string_view what, std::size_t max_bytes) {
    const std::string size = max_bytes % kMebibyte == 0
                                 ? fmt::format("{} MiB", max_bytes / kMebibyte)
                                 : fmt::format("{} bytes", max_bytes);
    return fmt::format("{} is larger than {}", what, size);
}

std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path,
                                                          FileReadLimits limits) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; on the
    // regular file that is then all that is read, the flag changes nothing.
    const int flags = O_RDONLY | O_CLOEXEC | (limits.regular_only ? O_NONBLOCK : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(platform_error(errno));
    const FdCloser closer(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(platform_error(errno));
    const bool regular = S_ISREG(status.st_mode);
    if (limits.regular_only && !regular) {
        return std::unexpected(
            FileReadError{std::make_error_code(std::errc::invalid_argument), "not a regular file"});
    }
    if (regular && static_cast<std::uintmax_t>(status.st_size) > limits.max_bytes) {
        return std::unexpected(too_large(limits.max_bytes));
    }

    // Read straight into the text's free room, a regular file's in one call
    // of its size and a byte more (to see the end, or that the file grew). A
    // buffer on the stack would cost a copy of every byte and pages of stack
    // nothing else uses.
    std::string bytes;
    if (regular) bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
    for (;;) {
        const std::size_t room = bytes.capacity() - bytes.size();
        const std::size_t chunk = room > 0 ? room : std::size_t{1} << 16;
        // One byte past the cap is enough to know the file is too large.
        const std::size_t left = limits.max_bytes - bytes.size();
        const std::size_t want = left >= chunk ? chunk : left + 1;
        const std::size_t at = bytes.size();
        ssize_t n = 0;
        bytes.resize_and_overwrite(at + want, [&](char* data, std::size_t) {
            n = ::read(fd, data + at, want);
            return at + (n > 0 ? static_cast<std::size_t>(n) : 0);
        });
        if (n > 0) {
            if (bytes.size() > limits.max_bytes)
                return std::unexpected(too_large(limits.max_bytes));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::unexpected(platform_error(errno));
        }
    }
    return bytes;
}

std::expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path,
                                                         FileReadLimits limits) {
    auto bytes = read_file_bytes(path, limits);
    if (bytes && !schema::text::is_valid_utf8(*bytes)) {
        return std::unexpected(FileReadError{std::make_error_code(std::errc::illegal_byte_sequence),
                                             std::string(kInvalidUtf8Text)});
    }
    return bytes;
}

}  // namespace quorvel::engine::text
