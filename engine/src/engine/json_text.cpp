/*
 * Turns JSON values into text and text back into JSON values. The two writers share one output
 * string that is passed down the recursion, and the indented writer hands scalars and empty
 * containers to the compact one, so both spell numbers, strings and empty values alike. Strings go
 * out as valid UTF-8 even when the stored bytes are not. Parse failures come back as a message in
 * the result, not as an exception.
 */
#include "quorvel/engine/json_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "engine/unicode_text.hpp"

namespace quorvel::engine::json {

// Starts from the shortest digits that read back as the same double, then reshapes them: a whole
// number gains ".0" so that it still reads as a float, and an exponent loses its plus sign and
// leading zeros. So 1.0 gives "1.0", and 100000.0 goes from "1e+05" to "1e5".
std::string format_double(double value) {
    // JSON has no spelling for infinity or NaN, so both become null.
    if (!std::isfinite(value)) return "null";
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string shortest(buffer.data(), result.ptr);
    const std::size_t e = shortest.find('e');
    if (e == std::string::npos) {
        if (shortest.find('.') == std::string::npos) shortest += ".0";
        return shortest;
    }
    // "1e+100" -> "1e100", "1e-07" -> "1e-7"
    std::string mantissa = shortest.substr(0, e);
    // This view points into `shortest`, which must stay unchanged until the result is built.
    std::string_view exponent = std::string_view(shortest).substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        negative = exponent.front() == '-';
        exponent.remove_prefix(1);
    }
    // The size check keeps the last digit, so an exponent of all zeros would still leave one "0".
    while (exponent.size() > 1 && exponent.front() == '0')
        exponent.remove_prefix(1);
    return mantissa + "e" + (negative ? "-" : "") + std::string(exponent);
}

// Writes the quotes as well as the content. The loop has no step of its own because a character
// may take up to four bytes; each path moves `i` itself.
void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const text::DecodedChar c = text::decode_at(text, i);
            // An invalid byte and a genuine U+FFFD decode to the same value, and only the length
            // tells them apart: the genuine one takes three bytes.
            if (c.value == U'\uFFFD' && c.length == 1) {
                // These three bytes are U+FFFD in UTF-8, so each undecodable byte becomes one
                // replacement character.
                out.append("\xEF\xBF\xBD");
            } else {
                out.append(text.substr(i, c.length));
            }
            i += c.length;
            continue;
        }
        switch (byte) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (byte < 0x20) {
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
                } else {
                    out.push_back(static_cast<char>(byte));
                }
        }
        ++i;
    }
    out.push_back('"');
}

// Appends without any white space and calls itself for nested values, so stack use grows with the
// nesting depth. Object members keep the order in which the ordered_json holds them.
void append_compact(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out.append("null");
            return;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case Type::number_integer:
            // Signed and unsigned integers are read through their own 64-bit types, because a
            // value above the signed maximum would not survive a signed read.
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
            return;
        case Type::number_float:
            out.append(format_double(value.get<double>()));
            return;
        case Type::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        // Binary values have no JSON form, so they are written as null.
        case Type::binary:
            out.append("null");
            return;
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                append_compact(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::object: {
            out.push_back('{');
            bool first = true;
            // An explicit iterator is needed here because a range-based loop would give the values
            // without their keys.
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                append_string(out, it.key());
                out.push_back(':');
                append_compact(out, it.value());
            }
            out.push_back('}');
            return;
        }
    }
}

std::string compact(const nlohmann::ordered_json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

namespace {

// `depth` is the level of the value itself: its children are indented by (depth + 1) * 2 spaces
// and its closing bracket by depth * 2. The caller has already written whatever precedes the value
// on its line.
void append_pretty(std::string& out, const nlohmann::ordered_json& value, std::size_t depth) {
    const bool object = value.is_object();
    // Empty containers take this way too, so they stay "[]" or "{}" on one line.
    if ((!object && !value.is_array()) || value.empty()) {
        append_compact(out, value);
        return;
    }
    out.push_back(object ? '{' : '[');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('\n');
        out.append((depth + 1) * 2, ' ');
        // Only object iterators have a key; asking an array iterator for one throws.
        if (object) {
            append_string(out, it.key());
            out.append(": ");
        }
        append_pretty(out, it.value(), depth + 1);
    }
    out.push_back('\n');
    out.append(depth * 2, ' ');
    out.push_back(object ? '}' : ']');
}

}  // namespace

std::string pretty(const nlohmann::ordered_json& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

std::expected<nlohmann::ordered_json, std::string> parse(std::string_view text) {
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception& error) {
        // "[json.exception.parse_error.101] parse error at ...; last read: '...'"
        std::string_view message = error.what();
        // Drops the library's bracketed tag, so that the message starts at "parse error at".
        if (const auto close = message.find("] "); close != std::string_view::npos) {
            message.remove_prefix(close + 2);
        }
        if (const auto quoted = message.find("; last read:"); quoted != std::string_view::npos) {
            message = message.substr(0, quoted);
        }
        // `message` is a view into the exception's own text, so it must be copied before the
        // handler ends.
        return std::unexpected(std::string(message));
    }
}

// Gives a noun phrase with its article, ready to drop into a sentence. The views point at string
// literals, so they outlive `value`.
std::string_view kind_phrase(const nlohmann::ordered_json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_array()) return "an array";
    return "an object";
}

}  // namespace quorvel::engine::json
