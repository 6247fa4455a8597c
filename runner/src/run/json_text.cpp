/*
 * Parses JSON into an ordered value and writes such values back as text without added white space.
 * parse_json turns the library's exceptions into error strings, shortened by clean_parser_message.
 * compact_json walks the value with its own stack, leaving strings to write_string and
 * floating-point numbers to format_double. Object members are written in the order the value holds
 * them.
 */
#include "run/json_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <vector>

namespace quorvel::runner::run {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's texts look like "[json.exception.parse_error.101] parse error at
// line 1, column 4: syntax error while parsing value - invalid literal; last
// read: 'tru,'; expected ...". The prefix is noise, and the part that repeats
// what was read may hold data, so both go.
std::string clean_parser_message(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        if (const auto close = what.find("] "); close != std::string_view::npos) {
            what.remove_prefix(close + 2);
        }
    }
    std::string message(what);
    constexpr std::string_view kLastRead = "; last read: '";
    if (const auto start = message.find(kLastRead); start != std::string::npos) {
        constexpr std::string_view kExpected = "'; expected ";
        // Searches from the end because the quoted input may itself contain this text. For "; last
        // read: 'tru,'; expected X" the erase runs through the closing quote and leaves ";
        // expected X". If no such end follows the opening quote, everything from `start` on is
        // dropped.
        const auto expected = message.rfind(kExpected);
        if (expected != std::string::npos && expected >= start + kLastRead.size()) {
            message.erase(start, expected + 1 - start);
        } else {
            message.erase(start);
        }
    }
    return message;
}

void write_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // the < 0x20 test below; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Writes a scalar, or opens a container (the caller walks its elements).
bool write_scalar_or_open(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::object:
            out += '{';
            return true;
        case Json::value_t::array:
            out += '[';
            return true;
        case Json::value_t::string:
            write_string(out, v.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            // Unsigned values have their own case because those above the int64 maximum would not
            // survive the signed read.
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            out += format_double(v.get<double>());
            break;
        default:
            out += "null";
            break;  // null, discarded, binary (never parsed from text)
    }
    return false;
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(clean_parser_message(e.what()));
    }
}

std::string compact_json(const Json& value) {
    // One container still being written: `next` is its first element not yet written, and `first`
    // is true until a comma is needed. The explicit stack keeps deep nesting off the call stack.
    struct Open {
        const Json* container;
        Json::const_iterator next;
        bool first;
    };
    std::string out;
    std::vector<Open> open;
    // A scalar at the top is complete after this call; the stack stays empty and the loop is
    // skipped.
    if (write_scalar_or_open(out, value)) open.push_back({&value, value.cbegin(), true});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!top.first) out += ',';
        top.first = false;
        // Advanced before a child is pushed, so the walk resumes at the following element once the
        // child is closed. For {"a":[1,2]} the array is pushed after `"a":`, writes 1,2 and its
        // bracket, and then the object finds its end.
        const auto element = top.next++;
        if (top.container->is_object()) {
            write_string(out, element.key());
            out += ':';
        }
        // `top` may dangle once something is pushed.
        if (write_scalar_or_open(out, *element)) {
            open.push_back({&*element, element->cbegin(), true});
        }
    }
    return out;
}

std::string format_double(double value) {
    // Shortest round-trip digits, read off the scientific form "d.ddde±x".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (sci.starts_with('-')) {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // Copied into a string because atoi needs a terminating null, which the view lacks. It accepts
    // the sign and leading zeros, so "+02" gives 2.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point

    // Whole numbers: 100 is "1e+02", so digits "1", n = 1 and point = 3; two zeros and ".0" give
    // 100.0. The ending keeps the text recognisable as a floating-point number.
    if (n <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        // The point falls inside the digits: 12.5 has digits "125" and point = 2, giving 12.5.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        // Small fractions: 0.001 has digits "1" and point = -2, so two zeros go in after "0.". The
        // smallest power of ten written this way is 0.00001, with point = -4.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Anything larger or smaller keeps an exponent, without plus sign or padding: 1e16 has
        // point = 17 and becomes "1e16", and 0.00000015 becomes "1.5e-7". A single digit gets no
        // decimal point.
        out += digits.substr(0, 1);
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", point - 1);
    }
    return out;
}

}  // namespace quorvel::runner::run
