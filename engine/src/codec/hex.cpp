/*
 * Turns bytes into hexadecimal text and back, two digits to a byte with the high half first; an
 * empty input gives an empty result both ways.
 */
#include "codec/hex.hpp"

namespace quorvel::engine::codec {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex_encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // As unsigned char, a byte such as 0xE9 shifts to 14; a negative char would index before the
    // digits.
    for (const unsigned char byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

std::optional<std::string> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit_value(text[i]);
        const int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "2F" gives 2 * 16 + 15 = 47.
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

}  // namespace quorvel::engine::codec
