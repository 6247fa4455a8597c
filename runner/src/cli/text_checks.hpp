#pragma once

// The similarity score of the parser's "did you mean" tips.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::runner::cli {

// The number of single-character edits (a swap of neighbours counting as
// one) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate most like `typed`, when it is alike enough to be a likely typo.
std::optional<std::string> closest_name(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace quorvel::runner::cli
