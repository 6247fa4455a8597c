#include "outcome/interrupt_listener.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner {
namespace {

enum State : int { running, finished, interrupted };
// Read and set from the handler: it must not take a lock.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> state{running};

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Only what is safe in a signal handler: an atomic exchange, write, _exit.
void on_interrupt(int) {
    int expected = running;
    // The command finished first: its outcome stands.
    if (!state.compare_exchange_strong(expected, interrupted)) return;
    write_all(STDERR_FILENO, kInterruptedMessage);
    ::_exit(std::to_underlying(ExitCode::interrupted));
}

}  // namespace

std::expected<void, std::string> start_interrupt_listener() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // After the command finished the handler returns, and what it cut
    // short (writing a report, say) carries on.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    return {};
}

bool claim_finish() {
    int expected = running;
    return state.compare_exchange_strong(expected, finished) || expected == finished;
}

void wait_for_interrupt_exit() {
    for (;;)
        ::pause();
}

}  // namespace quorvel::runner
