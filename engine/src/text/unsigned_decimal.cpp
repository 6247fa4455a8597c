/*
 * Parses a whole text of decimal digits into 64 bits, with the caller choosing whether a number
 * too large is refused or becomes the maximum.
 */
#include "quorvel/engine/text/unsigned_decimal.hpp"

#include <limits>

namespace quorvel::engine::text {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, Overflow overflow) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Also refuses a lone "+".
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    bool overflowed = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. Once
        // overflowed, the loop still runs on so that a later non-digit is refused.
        if (overflowed || value > (kMax - digit) / 10) {
            overflowed = true;
        } else {
            value = value * 10 + digit;
        }
    }
    if (!overflowed) return value;
    if (overflow == Overflow::refuse) return std::nullopt;
    return kMax;
}

}  // namespace quorvel::engine::text
