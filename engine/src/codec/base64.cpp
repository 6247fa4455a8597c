/*
 * Converts between bytes and base64 text in the standard and URL-safe alphabets. Both decoders
 * deal with padding and then share one digit decoder, which looks characters up in tables built at
 * compile time. The strict decoder holds the text to one alphabet, the requested padding and zero
 * spare bits, while the lenient one drops whitespace, takes both alphabets and does not require
 * padding. Input they refuse gives no value, not a partial result.
 */
#include "codec/base64.hpp"

#include <array>
#include <cstdint>

namespace quorvel::engine::codec {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::int8_t, 256>;

// Each character's six bits, -1 for characters outside the alphabets.
constexpr DecodeTable make_decode_table(std::string_view first, std::string_view second) {
    DecodeTable table{};
    // Zero is the valid value of "A", so unlisted characters need a separate mark.
    for (auto& entry : table)
        entry = -1;
    for (const std::string_view alphabet : {first, second}) {
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecodeStandard = make_decode_table(kStandard, kStandard);
constexpr auto kDecodeUrlSafe = make_decode_table(kUrlSafe, kUrlSafe);
// The alphabets differ only in their last two characters, so merging them causes no conflict: "+"
// and "-" both map to 62, "/" and "_" to 63.
constexpr auto kDecodeEither = make_decode_table(kStandard, kUrlSafe);

// Decodes characters with no padding among them. A lone last character is
// never valid; with `canonical`, neither are set bits that no byte takes.
std::optional<std::string> decode_digits(std::string_view digits, const DecodeTable& table,
                                         bool canonical) {
    // Four characters carry three bytes. Two or three left over carry one or two bytes, but a
    // single one has just six bits, too few for a byte.
    const std::size_t rest = digits.size() % 4;
    if (rest == 1) return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    std::size_t count = 0;
    for (const char c : digits) {
        const std::int8_t v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low four are spare. "QQ" is 0x410 and gives "A";
    // "QR" is 0x411, which gives the same byte but is refused when canonical.
    if (count == 2) {
        if (canonical && (bits & 0x0F) != 0) return std::nullopt;
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        // Three characters hold 18 bits, two of them spare: "QUI" is 0x10508 and gives "AB".
        if (canonical && (bits & 0x03) != 0) return std::nullopt;
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

// The text without up to two trailing "=", and how many there were.
std::pair<std::string_view, std::size_t> strip_padding(std::string_view text) {
    std::size_t padding = 0;
    // A third "=" stays in the text and later fails the table lookup.
    while (padding < 2 && !text.empty() && text.back() == '=') {
        text.remove_suffix(1);
        ++padding;
    }
    return {text, padding};
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const std::string_view digits = alphabet == Base64Alphabet::standard ? kStandard : kUrlSafe;
    const bool padded = padding == Base64Padding::padded;
    std::string out;
    // Rounded up to whole groups, so four bytes reserve eight characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes above 0x7F from being sign-extended over their neighbours' bits.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        if (rest == 2) out += digits[(n >> 6) & 63];
        // One leftover byte makes two digits and "==", two make three digits and "=".
        if (padded) out.append(3 - rest, '=');
    }
    return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text, Base64Alphabet alphabet,
                                                Base64Padding padding) {
    const DecodeTable& table =
        alphabet == Base64Alphabet::standard ? kDecodeStandard : kDecodeUrlSafe;
    // "=" is in neither alphabet, so any padding is refused here by the lookup.
    if (padding == Base64Padding::unpadded) return decode_digits(text, table, true);
    if (text.size() % 4 != 0) return std::nullopt;
    const auto [digits, pads] = strip_padding(text);
    // The padding must be exactly what completes the last group.
    if ((4 - digits.size() % 4) % 4 != pads) return std::nullopt;
    return decode_digits(digits, table, true);
}

std::optional<std::string> base64_decode_lenient(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        // Whitespace goes before padding is counted, so it may even stand between two "=".
        if (!is_ascii_space(c)) digits += c;
    }
    // data is a view into digits, which must stay unchanged until decoding is done.
    const auto [data, pads] = strip_padding(digits);
    // "QQ", "QQ=" and "QQ==" all give "A", but "QUJD=" is refused because its last group is
    // already full.
    if (pads > 0 && data.size() % 4 == 0) return std::nullopt;  // "=" where no group ends
    return decode_digits(data, kDecodeEither, false);
}

}  // namespace quorvel::engine::codec
