#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/arg_matches.hpp"
#include "cli/parse.hpp"

namespace quorvel::runner::cli {

// Matches the process arguments against `root`. Help, version and every
// usage error come back as the ParseExit to print.
[[nodiscard]] std::expected<ArgMatches, ParseExit> match_arguments(
    const CommandSpec& root, std::span<const std::string> args);

}  // namespace quorvel::runner::cli
