#pragma once
// List texts, as an assertion's expected list and a loop's items are
// written.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::check {

// A JSON array's elements (strings as their value, others as compact JSON),
// else the comma-separated pieces trimmed; blank text has no items.
std::vector<std::string> parse_list(std::string_view text);

}  // namespace quorvel::engine::check
