#pragma once

#include <cstdint>

#include "quorvel/engine/report/report.hpp"

namespace quorvel::runner {

// The exit code a report's cases give: 1 as soon as a case failed, else 4
// when one errored, else 0 (also for a report without cases).
std::uint8_t exit_status(const engine::report::RunReport& report);

}  // namespace quorvel::runner
