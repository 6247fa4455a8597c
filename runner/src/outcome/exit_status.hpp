#pragma once

#include "quorvel/engine/report/report.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner {

// The exit code a report's cases give: failed as soon as a case failed, else
// errored when one errored, else success (also for a report without cases).
ExitCode exit_status(const engine::report::RunReport& report);

}  // namespace quorvel::runner
