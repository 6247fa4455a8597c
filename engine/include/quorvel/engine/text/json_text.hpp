#pragma once
// The engine's compact JSON writer: no white space, members in document
// order, strings escaped the way the JSON writer does (invalid UTF-8 replaced
// by U+FFFD), and numbers written by our own rule: integers in decimal,
// floating-point numbers with the shortest digits that read back to the same
// value, always with a fraction or an exponent: fixed notation while the
// number has 1 to 16 digits before the point, or at most 4 zeros right after
// it ("1.0", "1.5", "0.00001", "100000.0"), scientific beyond ("1e100",
// "1e-7", "1.5e17"). Non-finite numbers, which JSON cannot hold, are written
// as null.

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/text/json_tree.hpp"

namespace quorvel::engine::text {

// The compact text of a value, at any nesting depth (no recursion).
std::string compact_json(const nlohmann::ordered_json& value);

// Appends the compact text of a value.
void append_compact_json(std::string& out, const nlohmann::ordered_json& value);

// Appends a JSON string literal (with its quotes) holding the text.
void append_json_string(std::string& out, std::string_view text);

// The size of what append_json_string appends for the text.
std::size_t json_string_size(std::string_view text);

// The text indented by two spaces per level, one member or element a line,
// ": " after a key; an empty object or array stays "{}" / "[]"; scalars as
// compact writes them. Containers nested deeper than kMaxPrettyJsonDepth are
// written compactly: indentation grows the text with the square of the depth,
// and a hostile reply must not blow a small body up into gigabytes.
inline constexpr std::size_t kMaxPrettyJsonDepth = 256;
std::string pretty_json(const nlohmann::ordered_json& value);

// Takes a text written in pieces, in order; answers false to stop the writer.
using JsonSink = std::function<bool(std::string_view piece)>;

// The same text as pretty_json, handed to the sink in pieces of about 64 KiB
// as it is written, so that a large document's text is never held whole.
// Answers whether the sink took every piece.
bool write_pretty_json(const nlohmann::ordered_json& value, const JsonSink& sink);

// The value, or the parser's error text (position and reason) without any of
// the text it had read, since that may hold data.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text);

// The same reading, but for a number that neither a 64-bit integer nor a
// double holds exactly (an integer past 64 bits, a decimal with more digits
// than a double keeps or too small for it): it keeps the text it was written
// with, which the writers above put out unchanged. For values that are only
// carried from one text to another; such a number is not a number to the
// value (is_number() is false), so arithmetic and comparisons never see it.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> parse_json_keeping_numbers(
    std::string_view text);

// The text of a number kept that way; none for any other value.
std::optional<std::string_view> kept_number_text(const nlohmann::ordered_json& value);

// The flat tree of the same reading, built as the text is read: what the
// value would hold (of a repeated key the first place and the last value),
// in time and room that follow the text's size however large an object is.
[[nodiscard]] std::expected<JsonTree, std::string> parse_json_tree(std::string_view text);

// "null", "a boolean", "a number", "a string", "an array" or "an object".
std::string_view json_kind_phrase(const nlohmann::ordered_json& value);

// The text of a floating-point number.
std::string format_double(double value);

}  // namespace quorvel::engine::text
