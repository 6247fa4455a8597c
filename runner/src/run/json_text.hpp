#pragma once
// JSON text in and out for data rows: parsing with error messages that quote
// none of the input, and compact writing with our own number format.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel::runner::run {

// The value, or the parser's error text (position and reason, without the
// text it had read).
std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text);

// Compact JSON: no spaces, members in their order, strings escaped only where
// JSON requires, numbers as integers or the shortest text that reads back the
// same double ("2.5", "1.0", "1e100", "1e-7"). Nesting depth costs no stack.
std::string compact_json(const nlohmann::ordered_json& value);

// The shortest round-trip text of a finite double, in the form above.
std::string format_double(double value);

}  // namespace quorvel::runner::run
