#include "quorvel/engine/text/file_bytes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::engine::text {
namespace {

std::error_code last_error(int err) {
    return {err, std::system_category()};
}

}  // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error(errno));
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
            return std::unexpected(last_error(err));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace quorvel::engine::text
