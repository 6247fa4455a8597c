#include "quorvel/workspace/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quorvel::workspace {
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

}  // namespace

std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path,
                                                    ReadLimits limits) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; on the
    // regular file that is then all that is read, the flag changes nothing.
    const int flags = O_RDONLY | O_CLOEXEC | (limits.regular_only ? O_NONBLOCK : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    const FdCloser closer(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(IoError::from_errno(errno));
    const bool regular = S_ISREG(status.st_mode);
    if (limits.regular_only && !regular) {
        return std::unexpected(
            IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"});
    }
    if (regular && static_cast<std::uintmax_t>(status.st_size) > limits.max_bytes) {
        return std::unexpected(IoError::larger_than("file", limits.max_bytes));
    }

    std::string bytes;
    if (regular) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        // One byte past the cap is enough to know the file is too large.
        const std::size_t room = limits.max_bytes - bytes.size() + 1;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > limits.max_bytes)
                return std::unexpected(IoError::larger_than("file", limits.max_bytes));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::unexpected(IoError::from_errno(errno));
        }
    }
    return bytes;
}

}  // namespace quorvel::workspace
