#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quorvel/runner/output/output.hpp"

namespace quorvel::runner::output {

std::expected<void, CliError> write_stdout(std::string_view text) {
    flockfile(stdout);
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    int error = written == text.size() ? 0 : (errno != 0 ? errno : EIO);
    if (std::fflush(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    // A later writer must see its own failure, not this one.
    std::clearerr(stdout);
    funlockfile(stdout);
    if (error == 0) return {};
    return std::unexpected(
        CliError{fmt::format("cannot write -: {}", std::strerror(error)), ExitCode::usage});
}

}  // namespace quorvel::runner::output
