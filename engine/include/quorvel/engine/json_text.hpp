#pragma once
// The engine's compact JSON writer: no white space, members in document
// order, strings escaped the way the JSON writer does (invalid UTF-8 replaced
// by U+FFFD), and numbers written by our own rule: integers in decimal,
// floating-point numbers as the shortest text that reads back to the same
// value, always with a fraction or an exponent ("1.0", "1.5", "1e100",
// "1e-7"). Non-finite numbers, which JSON cannot hold, are written as null.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel::engine::json {

// The compact text of a value. Values nest at most as deep as the reader
// allows (the writer recurses once per level).
std::string compact(const nlohmann::ordered_json& value);

// Appends the compact text of a value.
void append_compact(std::string& out, const nlohmann::ordered_json& value);

// Appends a JSON string literal (with its quotes) holding the text.
void append_string(std::string& out, std::string_view text);

// The text indented by two spaces per level, one member or element a line
// (an empty object or array stays "{}" / "[]"), scalars as compact writes
// them.
std::string pretty(const nlohmann::ordered_json& value);

// Reads JSON text, keeping object members in document order. The error is
// the parser's message without the input it quotes.
std::expected<nlohmann::ordered_json, std::string> parse(std::string_view text);

// "null", "a boolean", "a number", "a string", "an array" or "an object".
std::string_view kind_phrase(const nlohmann::ordered_json& value);

// The text of a floating-point number.
std::string format_double(double value);

}  // namespace quorvel::engine::json
