/*
 * Validates, repairs, trims and cuts UTF-8 text. sequence_length judges one sequence at a time,
 * and the validating and decoding loops advance by what it reports. Trimming and cutting do not
 * check their input and expect valid text, which decode_utf8_lossy produces from any bytes.
 */
#include "quorvel/workspace/text/utf8.hpp"

#include <cstdint>

namespace quorvel::workspace::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at `pos`, or 0 when the
// bytes there are ill-formed; `subpart` then receives how many bytes form the
// longest prefix of a valid sequence (at least 1), which is what one U+FFFD
// replaces.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& subpart) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    subpart = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // These bounds are for the second byte only; some lead bytes narrow them, and later bytes go
    // back to 80..BF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // A lower second byte would encode a character that fits in two bytes; such overlong forms
        // are ill-formed.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Continuation bytes without a lead, C0, C1 and F5 upwards can never start a sequence.
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // Text cut short, such as E2 82 at the end, returns 0 with `subpart` 2, so both bytes
        // become one replacement.
        if (pos + i >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        subpart = i + 1;
    }
    return need + 1;
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (len == 1) return b0;
    // The shift keeps the lead byte's payload bits: mask 1F for two bytes, 0F for three, 07 for
    // four. E2 82 AC starts as 2, then becomes 82 and finally 20AC in hex.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    }
    return c;
}

// Length of the valid character at `pos` (valid input assumed).
std::size_t char_length(std::string_view s, std::size_t pos) {
    std::size_t subpart = 0;
    const std::size_t len = sequence_length(s, pos, subpart);
    // Falling back to 1 keeps the calling loops moving even on an ill-formed byte.
    return len == 0 ? 1 : len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t subpart = 0;
        const std::size_t len = sequence_length(bytes, pos, subpart);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    // A starting size only: one bad byte grows to the three bytes of the replacement.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t subpart = 0;
        const std::size_t len = sequence_length(bytes, pos, subpart);
        if (len == 0) {
            out += kReplacement;
            pos += subpart;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = char_length(text, begin);
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes (bits 10xxxxxx) to the lead byte. For a trailing
        // U+3000, E3 80 80, that is two steps, and all three bytes are then tested as one
        // character.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!is_white_space(decode_at(text, start, end - start))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Counts characters, not bytes, so the cut never splits one; a shorter text comes back whole.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        pos += char_length(text, pos);
    return text.substr(0, pos);
}

}  // namespace quorvel::workspace::text
