/*
 * Works out what an unquoted YAML scalar means, and turns numbers, booleans and strings back into
 * text for messages. classify_plain tries null, boolean, integer and float in that order and
 * settles on text when none fits, so an odd spelling is never an error here. An integer is carried
 * as a sign and a 128-bit magnitude, a float as a double. In the other direction, format_float
 * lays out the digits that shortest_digits finds, and the describe functions wrap a formatted
 * value in a short phrase.
 */
#include "quorvel/schema/yaml/yaml_scalars.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvel::schema {

namespace {

// 99 is above any radix used here, so one comparison in the caller refuses both a non-digit and a
// digit too large for the radix, such as the `e` (14) of `1e3` read as decimal.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

// Returns false, with `out` untouched, when the text is no integer or does not fit. An optional
// sign comes before the radix prefix, so `-0x10` is read as 16 with the sign set.
bool parse_integer_spelling(std::string_view s, PlainScalar& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned radix = 10;
    // A prefix needs at least one character after it. A bare `0x` stays decimal and fails on its
    // `x`.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
        radix = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint128 value = 0;
    bool overflow = false;
    constexpr uint128 kMax = ~static_cast<uint128>(0);
    // Below kMax / radix no digit can overflow, so the 128-bit division is
    // left for the rare long spelling.
    const uint128 safe = radix == 10   ? kMax / 10
                         : radix == 16 ? kMax / 16
                         : radix == 8  ? kMax / 8
                                       : kMax / 2;
    // An overflow is noted but does not end the loop: a later character may still show that the
    // text is no integer at all, and leading-zero digits are accepted whatever their length.
    for (char c : s) {
        int d = digit_value(c);
        if (d >= static_cast<int>(radix)) return false;
        if (value >= safe && value > (kMax - d) / radix) overflow = true;
        value = value * radix + d;
    }
    // Decimal digits after a leading zero, such as `0123` or `00`, get a kind of their own, so the
    // caller can tell them from an ordinary integer. A lone `0` is an integer, and a magnitude
    // that overflowed is reported as 0.
    if (radix == 10 && s.size() > 1 && s[0] == '0') {
        out.kind = PlainScalar::Kind::leading_zero_digits;
        out.negative = negative && value != 0;
        out.magnitude = overflow ? 0 : value;
        return true;
    }
    // The range is not symmetric: a positive value may use all 128 bits, a negative one goes down
    // to -2^127.
    if (overflow || (negative && value > (static_cast<uint128>(1) << 127))) {
        return false;  // beyond 128 bits: read as a float, when it spells one
    }
    out.kind = PlainScalar::Kind::integer;
    // Zero never carries a sign, so `-0` and `0` give the same result.
    out.negative = negative && value != 0;
    out.magnitude = value;
    return true;
}

// Accepts the YAML infinity and NaN words and finite decimals, and writes `out` only on success. A
// leading `+` is dropped first, and a second sign after it is refused, since the grammar below
// would otherwise take `+-1` as -1.
bool parse_float_spelling(std::string_view s, double& out) {
    std::string_view unsigned_part = s;
    if (!s.empty() && s[0] == '+') {
        unsigned_part = s.substr(1);
        if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) {
            return false;
        }
    }
    if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    // Compared with the whole text, not the part after the sign, so `+.nan` is not a NaN. It then
    // fails the decimal grammar too, having no digits.
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // A finite decimal: [-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
    std::string_view t = unsigned_part;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++frac_digits;
    }
    // One side of the point may be empty, as in `5.` or `.5`, but not both, which keeps a lone `.`
    // or `-` from being a number.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    if (i != t.size()) return false;
    // The grammar is checked above, so no hex, inf or nan text reaches the
    // C library; the "C" locale keeps the decimal point a point.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a terminated string, which a view does not promise.
    std::string copy(t);
    double v = strtod_l(copy.c_str(), nullptr, c_locale);
    // A decimal too large for a double, such as `1e400`, comes back infinite and is refused, which
    // leaves it as text in classify_plain.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

PlainScalar classify_plain(std::string_view s) {
    PlainScalar out;
    // Most plain scalars are names, which no null, boolean or number
    // spelling begins like; and a name beginning like null, true or false
    // can be nothing else, since no number begins with a letter.
    if (!s.empty() && !spelling_may_start(s[0])) {
        out.kind = PlainScalar::Kind::text;
        return out;
    }
    if (is_null_spelling(s)) {
        out.kind = PlainScalar::Kind::null;
        return out;
    }
    if (parse_bool_spelling(s, out.boolean)) {
        out.kind = PlainScalar::Kind::boolean;
        return out;
    }
    if (const char c = s[0]; c != '+' && c != '-' && c != '.' && !(c >= '0' && c <= '9')) {
        out.kind = PlainScalar::Kind::text;
        return out;
    }
    // Integers go first because the float grammar matches plain digits as well. `1.5e2` fails here
    // at the point and is read as 150.0 below, and digits beyond 128 bits also become a float.
    if (parse_integer_spelling(s, out)) return out;
    out = PlainScalar{};
    if (parse_float_spelling(s, out.floating_value)) {
        out.kind = PlainScalar::Kind::floating;
        return out;
    }
    out.kind = PlainScalar::Kind::text;
    return out;
}

ShortestDigits shortest_digits(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    ShortestDigits out;
    out.negative = sci.starts_with('-');
    if (out.negative) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    for (char c : sci.substr(0, e)) {
        if (c != '.') out.digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars takes a minus sign but not a plus.
    if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    out.point = exponent + 1;
    return out;
}

// A finite value always shows a decimal point, so a float cannot be mistaken for an integer in a
// message. Negative zero keeps its sign and gives `-0.0`.
std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed-format to_chars would print every exact digit; the shortest
    // digits are laid out in plain decimal instead.
    ShortestDigits d = shortest_digits(v);
    std::string out = d.negative ? "-" : "";
    if (d.digits == "0") return out + "0.0";
    // With digits `123`, a point of -2 gives 0.00123. With `15`, a point of 3 pads to 150.0, and
    // with `125`, a point of 2 splits to 12.5.
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (static_cast<std::size_t>(d.point) >= d.digits.size()) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point) - d.digits.size(), '0');
        out += ".0";
    } else {
        out += d.digits.substr(0, d.point);
        out += '.';
        out += d.digits.substr(d.point);
    }
    return out;
}

// Digits are written backwards from the end of the buffer. The largest magnitude has 39 digits, so
// with a sign it fits in 48. The loop runs once even for zero, which gives `0`.
std::string format_integer(bool negative, uint128 magnitude) {
    char buf[48];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return std::string(p, buf + sizeof buf);
}

std::string describe_float(double v) {
    return fmt::format("floating point `{}`", format_float(v));
}

std::string describe_integer(bool negative, uint128 magnitude) {
    return fmt::format("integer `{}`", format_integer(negative, magnitude));
}

std::string describe_bool(bool b) {
    return b ? "boolean `true`" : "boolean `false`";
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            // C1 control characters, U+0080 to U+009F
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
            // Both bytes were written as one escape, so the second is skipped.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace quorvel::schema
