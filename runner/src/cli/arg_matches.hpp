#pragma once

// The raw result of matching the arguments against the command tree, before
// it is read into a Cli.

#include <map>
#include <string>
#include <vector>

#include "cli/command_path.hpp"

namespace quorvel::runner::cli {

struct ArgMatches {
    CommandPath path;
    // Values by the argument that took them, in command-line order; a flag
    // has one empty value per occurrence.
    std::map<const ArgSpec*, std::vector<std::string>> values;

    // The values of `owner`'s argument `id` (empty when absent).
    const std::vector<std::string>& of(const CommandSpec& owner, std::string_view id) const;
};

}  // namespace quorvel::runner::cli
