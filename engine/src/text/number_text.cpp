/*
 * Turns text into doubles and doubles into text. Reading strips one sign, tries the words for
 * infinity and NaN, and otherwise checks the grammar by hand before from_chars converts the
 * digits; the sign goes back on at the end. Writing settles NaN, infinity, zero and smaller
 * integers first, then lays out the rest from shortest round-trip digits.
 */
#include "text/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"

namespace quorvel::engine::text {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the unsigned part follows the grammar; from_chars alone would
// also take forms such as "nan(123)" or hexadecimal digits.
bool is_decimal_form(std::string_view text) {
    std::size_t i = 0;
    std::size_t int_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++int_digits;
    }
    std::size_t frac_digits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++frac_digits;
        }
    }
    // Takes "5." and ".5" but not "." alone.
    if (int_digits + frac_digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exp_digits;
        }
        // An exponent mark needs a digit after it, so "1e" and "1e+" are refused.
        if (exp_digits == 0) return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<double> read_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // from_chars takes no leading plus, so the sign comes off first. Only one does: "+-5" goes
        // on as "-5" and fails the grammar.
        text.remove_prefix(1);
    }
    double value = 0;
    // No text longer than "infinity" spells one of the words; it is not copied.
    const std::string word = text.size() <= 8 ? to_lower_ascii(text) : std::string();
    if (word == "inf" || word == "infinity") {
        value = HUGE_VAL;
    } else if (word == "nan") {
        value = std::nan("");
    } else {
        if (!is_decimal_form(text)) return std::nullopt;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (end != text.data() + text.size()) return std::nullopt;
        // Out of range: strtod gives the infinity or zero it rounds to.
        if (ec == std::errc::result_out_of_range) {
            // from_chars leaves value untouched here, so without this step "1e999" would read as
            // 0. The copy supplies the terminating null that strtod needs.
            value = std::strtod(std::string(text).c_str(), nullptr);
        } else if (ec != std::errc{}) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Negative zero compares equal too, so it is written without a sign.
    if (value == 0) return "0";
    // The bound keeps the cast within long long, where a larger double could overflow.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        return std::to_string(static_cast<long long>(value));
    }
    // The shortest round-trip digits, laid out without an exponent.
    const schema::ShortestDigits shortest = schema::shortest_digits(value);
    const std::string& digits = shortest.digits;
    const int point = shortest.point;
    std::string out = shortest.negative ? "-" : "";
    // Digits "123" with point -2 give "0.00123".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        // Digits "12" with point 17 get 15 zeros.
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // Digits "1234" with point 2 give "12.34".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace quorvel::engine::text
