#pragma once
// The number texts chain expressions compute with and assertion messages
// show: reading a decimal floating-point number, and writing one without an
// exponent.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::text {

// Reads a whole text as a decimal floating-point number: optional sign,
// digits with an optional point (a digit on at least one side), optional
// exponent; or inf, infinity, nan in any letter case. No white space.
std::optional<double> read_number(std::string_view text);

// An integer when integral and below 1e15 in magnitude, else the shortest
// round-trip decimal, never in exponent form; "inf", "-inf", "NaN".
std::string format_number(double value);

}  // namespace quorvel::engine::text
