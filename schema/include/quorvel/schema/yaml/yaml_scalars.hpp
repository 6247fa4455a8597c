#pragma once
// How a plain YAML scalar's text is typed (null, boolean, integer, float or
// text), and how found values are described inside error messages. Shared by
// the value tree and the text reader so both type a scalar the same way.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::schema {

// Integers between the 64- and 128-bit limits still need exact messages.
__extension__ typedef unsigned __int128 uint128;

struct PlainScalar {
    enum class Kind : std::uint8_t {
        null,
        boolean,
        integer,              // fits in 128 bits; `negative` and `magnitude` hold it
        leading_zero_digits,  // 012, -007, +01: text to the typing, 12.0 where a float is asked
        floating,
        text,
    };
    Kind kind = Kind::text;
    bool boolean = false;
    bool negative = false;
    uint128 magnitude = 0;
    double floating_value = 0;

    bool fits_u64() const { return !negative && magnitude <= UINT64_MAX; }
    bool fits_i64() const { return negative && magnitude <= (uint128)INT64_MAX + 1; }
};

// Inline: the record readers ask these of nearly every scalar.
constexpr bool is_null_word(std::string_view s) {  // "~", "null", "Null", "NULL"
    return s == "~" || s == "null" || s == "Null" || s == "NULL";
}
constexpr bool is_null_spelling(std::string_view s) {  // the same and the empty text
    return s.empty() || is_null_word(s);
}
constexpr bool parse_bool_spelling(std::string_view s, bool& out) {
    if (s == "true" || s == "True" || s == "TRUE") {
        out = true;
        return true;
    }
    if (s == "false" || s == "False" || s == "FALSE") {
        out = false;
        return true;
    }
    return false;
}
// Integer spellings: optional sign ("+" or "-"), then 0x/0o/0b and digits or
// decimal digits. Leading-zero decimals are reported as such.
bool parse_integer_spelling(std::string_view s, PlainScalar& out);
// Float spellings: ".inf" forms, ".nan" forms, or a finite decimal number
// (leading zeros allowed), after an optional "+" not followed by a sign.
bool parse_float_spelling(std::string_view s, double& out);

// The first characters of "~", null, true, false and every number: a plain
// scalar beginning with any other is text.
constexpr bool spelling_may_start(char c) {
    switch (c) {
        case '~':
        case 'n':
        case 'N':
        case 't':
        case 'T':
        case 'f':
        case 'F':
        case '+':
        case '-':
        case '.':
            return true;
        default:
            return c >= '0' && c <= '9';
    }
}

PlainScalar classify_plain(std::string_view s);

// Whether classify_plain surely types `s` as text; false leaves it to
// classify_plain. Exact for every text not beginning like a number.
constexpr bool surely_plain_text(std::string_view s) {
    if (s.empty()) return false;
    if (!spelling_may_start(s[0])) return true;
    const char c = s[0];
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return false;
    bool b = false;
    return !is_null_word(s) && !parse_bool_spelling(s, b);
}

// The shortest decimal digits that read back to the same finite double:
// the value is 0.d1d2d3... × 10^point, with no trailing zero digits ("0" for
// zero). Every number text of the system is laid out from these.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int point = 0;
};
ShortestDigits shortest_digits(double finite_value);

// Shortest text that reads back to the same double, in plain decimal
// notation (never an exponent), with ".0" when it has no point; "inf",
// "-inf" and "NaN" for the non-finite values.
std::string format_float(double v);
std::string format_integer(bool negative, uint128 magnitude);

std::string describe_float(double v);                            // floating point `2.0`
std::string describe_integer(bool negative, uint128 magnitude);  // integer `-7`
std::string describe_string(std::string_view s);                 // string "a\"b"
std::string describe_bool(bool b);                               // boolean `true`

}  // namespace quorvel::schema
