/*
 * Reduces a report to a status number: 1 if a case failed, else 4 if one errored, else 0.
 */
#include "quorvel/runner/exit_status.hpp"

namespace quorvel::runner {

std::uint8_t exit_status(const engine::report::RunReport& report) {
    bool errored = false;
    for (const auto& suite : report.suites) {
        for (const auto& c : suite.cases) {
            // Returning here lets a failure outrank an errored case seen earlier.
            if (std::holds_alternative<engine::report::Failed>(c.outcome)) return 1;
            if (std::holds_alternative<engine::report::Errored>(c.outcome)) errored = true;
        }
    }
    return errored ? 4 : 0;
}

}  // namespace quorvel::runner
