#pragma once

// Reading the process arguments into a Cli.

#include <expected>
#include <span>
#include <string>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner::cli {

inline constexpr std::string_view kProgramName = "quorvel";
inline constexpr std::string_view kProgramVersion = "0.1.1";

// What to print instead of running a command: help, the version line or a
// usage error. The process prints `text` as it stands to the stream named
// and ends with `code` (success for help and version, usage for everything
// else).
struct ParseExit {
    std::string text;
    bool to_stdout = false;
    ExitCode code = ExitCode::usage;
    bool operator==(const ParseExit&) const = default;
};

// `args` are the raw process arguments, the first naming the program in usage
// lines (its last path component is used). They need not be UTF-8: paths are
// taken byte for byte, while a text value that is not UTF-8 is a usage error.
[[nodiscard]] std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args);

}  // namespace quorvel::runner::cli
