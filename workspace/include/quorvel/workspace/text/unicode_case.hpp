#pragma once
// Full Unicode case mapping (a character may map to several), for the
// ignore-case orderings of workspace records.

#include <string>
#include <string_view>

namespace quorvel::workspace::text {

// The text with the full Unicode lower-case mapping applied, locale-neutral.
// Ill-formed UTF-8 is decoded lossily first.
std::string to_lower_full(std::string_view text);

}  // namespace quorvel::workspace::text
