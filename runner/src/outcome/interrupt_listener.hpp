#pragma once

// Ctrl-C handling. A SIGINT handler, installed before any other thread is
// started, takes the signal in whichever thread it lands. When Ctrl-C comes
// before the command's reports are being written, the handler prints the
// interrupted message and ends the process with status 130; no report file
// has been started by then. An in-flight request is abandoned and a chain's
// teardown does not run. (A handler rather than a thread waiting for the
// signal: starting that thread cost every run more than its whole set-up.)

#include <expected>
#include <string>
#include <string_view>

namespace quorvel::runner {

inline constexpr std::string_view kInterruptedMessage =
    "\ninterrupted — an in-flight request was abandoned, and a chain's teardown region did not "
    "run\n";

// Call once, before any other thread is started. On failure SIGINT keeps its
// default action and the error says why.
[[nodiscard]] std::expected<void, std::string> start_interrupt_listener();

// Called when the command's result is settled, that is when its reports
// start being written and again when it returns: from then on Ctrl-C no
// longer ends the process. Returns false when Ctrl-C already won; the
// handler is then ending the process and the caller must not print, write
// or return.
bool claim_finish();

// Blocks the calling thread for good (the handler ends the process).
[[noreturn]] void wait_for_interrupt_exit();

}  // namespace quorvel::runner
