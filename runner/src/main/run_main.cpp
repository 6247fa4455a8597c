#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/parse.hpp"
#include "main/dispatch.hpp"
#include "outcome/interrupt_listener.hpp"
#include "output/diagnostics.hpp"
#include "quorvel/runner/main/main.hpp"

namespace quorvel::runner {
namespace {

// Memory is cheapest the second time: touching a fresh page costs a fault
// each, and on a virtual machine a fault costs as much as thousands of
// instructions. By default the allocator gives a large block straight back
// to the system when it is freed (it was mapped on its own) and trims the
// heap's free top, so the next large block faults in new pages; a loaded
// file's event list, freed before the run, is such a block. Kept instead,
// the freed pages serve the allocations that follow. A command is short
// and its peak does not grow: what is kept was resident already.
void keep_freed_memory_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest the allocator takes
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

void ignore_sigpipe() {
    // A closed pipe on standard output or on a child's standard input must
    // surface as EPIPE where it happens, not end the process silently.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

// A standard descriptor the caller left closed would be handed to the next
// file the process opens (libcurl's socket pair, a report file), and what is
// meant for standard output would be written there. The null device, opened
// read-only, takes each closed one before anything else is opened: reading
// gives end of file, and writing fails as it would have on the closed one.
void occupy_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is taken, which is `fd`: the lower ones are open.
        ::open("/dev/null", O_RDONLY);
    }
}

// Written as it stands, without allocating: the memory the command could not
// have is not likely to be there for the message either.
constexpr std::string_view kOutOfMemoryMessage =
    "error: out of memory: the command needed more memory than the system would give, and was "
    "stopped\n";

int run_command(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    auto cli = cli::parse_command_line(args);
    if (!cli) {
        const auto& exit = cli.error();
        std::FILE* stream = exit.to_stdout ? stdout : stderr;
        std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
        std::fflush(stream);
        return std::to_underlying(exit.code);
    }

    if (auto listening = start_interrupt_listener(); !listening) {
        output::print_warning(fmt::format(
            "cannot listen for Ctrl-C ({}); the command runs without an interrupt handler",
            listening.error()));
    }

    const auto result = dispatch(*cli);
    if (!claim_finish()) wait_for_interrupt_exit();
    if (!result) {
        output::print_error(result.error().message);
        return std::to_underlying(result.error().code);
    }
    return std::to_underlying(*result);
}

}  // namespace

int run_main(int argc, char** argv) {
    keep_freed_memory_for_reuse();
    occupy_closed_standard_descriptors();
    ignore_sigpipe();
    // The last boundary: an allocation that fails outside every case (a
    // report being built, a workspace being read) ends the command with its
    // error and status, not with an abort.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        if (!claim_finish()) wait_for_interrupt_exit();
        std::fflush(stdout);
        const std::string_view text = kOutOfMemoryMessage;
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        return std::to_underlying(ExitCode::errored);
    }
}

}  // namespace quorvel::runner
