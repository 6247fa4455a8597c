#pragma once
// The exit statuses the process ends with, the contract a CI server acts on.
// Every command, every error and the interrupt handler speak these; only
// the process boundary turns one into a number.

#include <cstdint>

namespace quorvel::runner {

enum class ExitCode : std::uint8_t {
    success = 0,        // every case passed or was skipped
    failed = 1,         // a case failed
    usage = 2,          // a usage or input error, a name that matches nothing included
    workspace = 3,      // a file or secrets source that fails, a failed pre-run chain, lint errors
    errored = 4,        // an errored case, another run error, a runtime that cannot start
    auth = 5,           // missing secrets or an authentication failure
    contract = 6,       // a contract change the run counts as a failure
    timeout = 7,        // a time-out
    interrupted = 130,  // Ctrl-C won over the command
};

}  // namespace quorvel::runner
