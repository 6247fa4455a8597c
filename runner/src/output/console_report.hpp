#pragma once

#include <string>

#include "quorvel/engine/report/report.hpp"

namespace quorvel::runner::output {

// The console form of a report: one line per case with its status tag and
// duration, the message and first 20 detail lines of failures, the contract
// findings, and a summary line. Without colour every colour code is empty and
// the text is otherwise identical. Captured output is never shown. Every
// text of the report is shown with its controls escaped, line feeds too
// (outside_text), so that each line starts where the report starts one; a
// detail's lines are split first and shown indented.
std::string render_console(const engine::report::RunReport& report, bool colour);

}  // namespace quorvel::runner::output
