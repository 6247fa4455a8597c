#pragma once

// Small text helpers of the parser: UTF-8 checks for argument values and a
// similarity score for "did you mean" tips.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::runner::cli {

bool is_valid_utf8(std::string_view text);

// The text with each malformed byte replaced by U+FFFD, for quoting raw
// arguments in messages.
std::string lossy_utf8(std::string_view text);

// The number of single-character edits (a swap of neighbours counting as
// one) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate most like `typed`, when it is alike enough to be a likely typo.
std::optional<std::string> closest_name(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace quorvel::runner::cli
