/*
 * Settles the race between Ctrl-C and a finishing command through one atomic state that leaves
 * `running` only once. SIGINT is blocked and a detached thread collects it with sigwait; either
 * that thread or claim_finish swaps the state first. If the thread wins, it prints the message and
 * ends the process, and a caller refused by claim_finish waits in wait_for_interrupt_exit.
 */
#include "main/interrupt_listener.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include "quorvel/runner/exit_code.hpp"

namespace quorvel::runner {
namespace {

enum State : int { running, finished, interrupted };
std::atomic<int> state{running};

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        // A short write is resumed: after 4 of 10 bytes, the loop sends the other 6.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void listen(sigset_t signals) {
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        int expected = running;
        // The command finished first: its outcome stands.
        if (!state.compare_exchange_strong(expected, interrupted)) continue;
        write_all(STDERR_FILENO, kInterruptedMessage);
        ::_exit(std::to_underlying(ExitCode::interrupted));
    }
}

}  // namespace

std::expected<void, std::string> start_interrupt_listener() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    // Blocked before the thread is created, because a new thread inherits the mask; one started
    // earlier could still take SIGINT with its default action.
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
        return std::unexpected(std::string(std::strerror(error)));
    }
    try {
        std::thread(listen, signals).detach();
    } catch (const std::system_error& error) {
        // Without a listener a blocked SIGINT would be lost: restore Ctrl-C.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return std::unexpected(std::string(error.code().message()));
    }
    return {};
}

bool claim_finish() {
    int expected = running;
    // A failed exchange loads the current state into `expected`, so a repeated call still returns
    // true and only `interrupted` gives false.
    return state.compare_exchange_strong(expected, finished) || expected == finished;
}

void wait_for_interrupt_exit() {
    for (;;)
        ::pause();
}

}  // namespace quorvel::runner
