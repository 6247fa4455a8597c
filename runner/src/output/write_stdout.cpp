/*
 * Writes to standard output through C stdio, holding the stream's lock from the first piece to the
 * flush, so no other thread's stdio output lands in between. A single text is handled as the
 * one-piece case of the same path.
 */
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output.hpp"

namespace quorvel::runner::output {

std::expected<void, CliError> write_stdout_with(
    const std::function<void(const StdoutSink& sink)>& produce) {
    flockfile(stdout);
    int error = 0;
    produce([&error](std::string_view piece) {
        // Cleared so that a short write which sets no errno is reported as EIO, not as an older
        // error.
        errno = 0;
        const std::size_t written = std::fwrite(piece.data(), 1, piece.size(), stdout);
        if (written != piece.size()) error = errno != 0 ? errno : EIO;
        return error == 0;
    });
    if (std::fflush(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    // A later writer must see its own failure, not this one.
    std::clearerr(stdout);
    funlockfile(stdout);
    if (error == 0) return {};
    return std::unexpected(
        CliError{fmt::format("cannot write -: {}", std::strerror(error)), ExitCode::usage});
}

std::expected<void, CliError> write_stdout(std::string_view text) {
    return write_stdout_with([text](const StdoutSink& sink) { sink(text); });
}

}  // namespace quorvel::runner::output
