#include "quorvel/engine/text/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "quorvel/schema/yaml/yaml_scalars.hpp"
#include "text/json_escape.hpp"
#include "text/json_tree_events.hpp"
#include "text/kept_numbers.hpp"

namespace quorvel::engine::text {

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    // The shortest round-trip digits, laid out in fixed notation for decimal
    // exponents from -5 to 16 and in scientific notation beyond.
    const schema::ShortestDigits shortest = schema::shortest_digits(value);
    const std::string& digits = shortest.digits;
    const int point = shortest.point;  // digits before the decimal point
    std::string out = shortest.negative ? "-" : "";
    const int length = static_cast<int>(digits.size());
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        fmt::format_to(std::back_inserter(out), "e{}", point - 1);
    }
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    append_escaped(out, text, kPlainStyle, InvalidUtf8::replace);
    out.push_back('"');
}

std::size_t json_string_size(std::string_view text) {
    return 2 + *escaped_size(text, kPlainStyle, InvalidUtf8::replace);
}

namespace {

using Json = nlohmann::ordered_json;

// Binary data of this subtype holds a kept number's text; JSON text itself
// never holds binary data.
constexpr std::uint64_t kKeptNumberSubtype = 0x716e;

// A decimal's value as 0.DIGITS times ten to the `point`: significant digits
// only, none for zero.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    long long point = 0;
};

// The value of a JSON number's text. The reader writes its locale's decimal
// point, so any character that is no digit, sign or exponent is the point.
DecimalValue decimal_value(std::string_view written) {
    DecimalValue out;
    std::size_t i = 0;
    if (i < written.size() && written[i] == '-') {
        out.negative = true;
        ++i;
    }
    bool fraction = false;
    for (; i < written.size() && written[i] != 'e' && written[i] != 'E'; ++i) {
        if (written[i] < '0' || written[i] > '9') {
            fraction = true;
            continue;
        }
        out.digits.push_back(written[i]);
        if (!fraction) ++out.point;
    }
    long long exponent = 0;
    bool negative_exponent = false;
    if (i < written.size()) ++i;  // the "e"
    if (i < written.size() && (written[i] == '-' || written[i] == '+')) {
        negative_exponent = written[i] == '-';
        ++i;
    }
    constexpr long long kFarBeyondAnyDouble = 1'000'000'000'000;
    for (; i < written.size(); ++i)
        exponent = std::min(exponent * 10 + (written[i] - '0'), kFarBeyondAnyDouble);
    const auto first = out.digits.find_first_not_of('0');
    if (first == std::string::npos) return DecimalValue{};
    out.digits.erase(0, first);
    out.digits.erase(out.digits.find_last_not_of('0') + 1);
    out.point += (negative_exponent ? -exponent : exponent) - static_cast<long long>(first);
    return out;
}

// Whether the double read from the text is the very value written: what the
// writer puts out for it (its shortest digits) then means the same number.
bool double_holds(std::string_view written, double value) {
    const DecimalValue decimal = decimal_value(written);
    if (decimal.digits.empty()) return value == 0;
    const schema::ShortestDigits shortest = schema::shortest_digits(value);
    return shortest.negative == decimal.negative && shortest.digits == decimal.digits &&
           shortest.point == decimal.point;
}

// Writes a scalar, or opens a container whose elements the caller walks.
bool append_scalar_or_open(std::string& out, const Json& value) {
    using Type = Json::value_t;
    switch (value.type()) {
        case Type::object:
            out.push_back('{');
            return true;
        case Type::array:
            out.push_back('[');
            return true;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return false;
        case Type::number_integer:
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
            return false;
        case Type::number_unsigned:
            fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
            return false;
        case Type::number_float:
            out.append(format_double(value.get<double>()));
            return false;
        case Type::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return false;
        case Type::binary:
            out.append(kept_number_text(value).value_or("null"));
            return false;
        default:
            out.append("null");
            return false;  // null, discarded
    }
}

// nlohmann's texts begin "[json.exception.parse_error.101] " and may repeat
// what was read ("; last read: '...'"), which can hold data: both go.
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
        const auto expected = message.rfind(kExpected);
        if (expected != std::string::npos && expected >= start + kLastRead.size()) {
            message.erase(start, expected + 1 - start);
        } else {
            message.erase(start);
        }
    }
    return message;
}

// One iterative walk for both layouts, so a document nested arbitrarily
// deep costs no stack. Indented: a line per member or element, two spaces a
// level, ": " after keys, empty containers whole, and compact again below
// kMaxPrettyJsonDepth levels.
// With a sink, the text gathered so far goes to it whenever it reaches
// kPieceBytes, and the walk stops once the sink refuses a piece.
constexpr std::size_t kPieceBytes = 64 * 1024;

bool append_json(std::string& out, const Json& value, bool indented,
                 const JsonSink* sink = nullptr) {
    struct Open {
        const Json* container;
        Json::const_iterator next;
        bool first;
    };
    std::vector<Open> open;
    const auto write = [&](const Json& v) {
        const bool layout = indented && open.size() < kMaxPrettyJsonDepth;
        if (layout && (v.is_object() || v.is_array()) && v.empty()) {
            out.append(v.is_object() ? "{}" : "[]");
        } else if (!layout && indented && (v.is_object() || v.is_array())) {
            append_json(out, v, false);
        } else if (append_scalar_or_open(out, v)) {
            open.push_back({&v, v.cbegin(), true});
        }
    };
    const auto new_line = [&](std::size_t depth) {
        if (!indented) return;
        out.push_back('\n');
        out.append(depth * 2, ' ');
    };
    write(value);
    while (!open.empty()) {
        Open& top = open.back();
        const std::size_t depth = open.size();
        if (top.next == top.container->cend()) {
            new_line(depth - 1);
            out.push_back(top.container->is_object() ? '}' : ']');
            open.pop_back();
            continue;
        }
        if (!top.first) out.push_back(',');
        top.first = false;
        const auto element = top.next++;
        new_line(depth);
        if (top.container->is_object()) {
            append_json_string(out, element.key());
            out.append(indented ? ": " : ":");
        }
        write(*element);  // `top` may dangle once something is pushed
        if (sink && out.size() >= kPieceBytes) {
            if (!(*sink)(out)) return false;
            out.clear();
        }
    }
    return true;
}

}  // namespace

void append_compact_json(std::string& out, const nlohmann::ordered_json& value) {
    append_json(out, value, false);
}

std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(clean_parser_message(e.what()));
    }
}

bool NumberKeepingDom::number_float(double value, const std::string& written) {
    if (double_holds(written, value)) return json_sax_dom_parser::number_float(value, written);
    std::vector<std::uint8_t> bytes(written.begin(), written.end());
    for (auto& byte : bytes) {
        const bool number_part = (byte >= '0' && byte <= '9') || byte == '-' || byte == '+' ||
                                 byte == 'e' || byte == 'E';
        if (!number_part) byte = '.';
    }
    Json::binary_t kept(std::move(bytes), kKeptNumberSubtype);
    return binary(kept);
}

std::expected<nlohmann::ordered_json, std::string> parse_json_keeping_numbers(
    std::string_view text) {
    class Reader : public NumberKeepingDom {
      public:
        using NumberKeepingDom::NumberKeepingDom;
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
            error = clean_parser_message(e.what());
            return false;
        }
        std::string error;
    };
    Json value;
    Reader reader(value);
    if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                         true)) {
        return std::unexpected(std::move(reader.error));
    }
    return value;
}

std::optional<std::string_view> kept_number_text(const nlohmann::ordered_json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kKeptNumberSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace {

// The tree's events, with the reader's error text kept.
class TreeEvents : public JsonTreeEvents {
  public:
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = clean_parser_message(error.what());
        return false;
    }

    [[nodiscard]] std::expected<JsonTree, std::string> take(bool read) {
        if (!read) return std::unexpected(error_.empty() ? "the text is not JSON" : error_);
        return JsonTreeEvents::take();
    }

  private:
    std::string error_;
};

}  // namespace

std::expected<JsonTree, std::string> parse_json_tree(std::string_view text) {
    if (!JsonTreeBuilder::fits(text.size()))
        return std::unexpected("the text is too large for the tree");
    TreeEvents events;
    return events.take(Json::sax_parse(text, &events));
}

std::string compact_json(const nlohmann::ordered_json& value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

std::string pretty_json(const nlohmann::ordered_json& value) {
    std::string out;
    append_json(out, value, true);
    return out;
}

bool write_pretty_json(const nlohmann::ordered_json& value, const JsonSink& sink) {
    std::string out;
    out.reserve(kPieceBytes + kPieceBytes / 4);
    return append_json(out, value, true, &sink) && (out.empty() || sink(out));
}

std::string_view json_kind_phrase(const nlohmann::ordered_json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_array()) return "an array";
    return "an object";
}

}  // namespace quorvel::engine::text
