/*
 * Scans the cases suite by suite and stops at the first failed one.
 */
#include "outcome/exit_status.hpp"

namespace quorvel::runner {

ExitCode exit_status(const engine::report::RunReport& report) {
    bool errored = false;
    for (const auto& suite : report.suites) {
        for (const auto& c : suite.cases) {
            if (std::holds_alternative<engine::report::Failed>(c.outcome)) return ExitCode::failed;
            // Only remembered, because a failed case further on still outranks it.
            if (std::holds_alternative<engine::report::Errored>(c.outcome)) errored = true;
        }
    }
    return errored ? ExitCode::errored : ExitCode::success;
}

}  // namespace quorvel::runner
