#include "quorvel/workspace/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::workspace {

std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(IoError::from_errno(err));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace quorvel::workspace
