#pragma once
// The UTF-8 basics every layer needs, kept in the lowest one so that there
// is one rule for all: checking outside bytes, decoding them a character at
// a time or lossily, and encoding a scalar value. An ill-formed sequence
// reads as one U+FFFD per maximal subpart (the WHATWG rule), so every input
// has a well-defined character count. The engine names these among its own
// text helpers (quorvel/engine/text/unicode_text.hpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::schema::text {

// One decoded character: its scalar value and where its bytes lie.
struct DecodedChar {
    char32_t value = 0;      // U+FFFD for an ill-formed sequence
    std::size_t offset = 0;  // byte offset of the first byte
    std::size_t length = 0;  // number of bytes
    bool valid = true;       // false: the bytes were ill-formed
};

// Decodes one character at `offset` (which must be < text.size()): no
// overlong forms, no surrogates, nothing above U+10FFFF. Inline, as the
// scanners of every layer call it once a character.
inline DecodedChar decode_at(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80) return {lead, offset, 1, true};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, value = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, value = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {U'\uFFFD', offset, 1, false};
    }
    // An ill-formed sequence is replaced as far as it was a valid prefix.
    for (std::size_t i = 1; i <= need; ++i) {
        if (offset + i >= text.size() || byte(offset + i) < lo || byte(offset + i) > hi) {
            return {U'\uFFFD', offset, i, false};
        }
        value = (value << 6) | (byte(offset + i) & 0x3F);
        lo = 0x80, hi = 0xBF;
    }
    return {value, offset, need + 1, true};
}

// True when the bytes are well-formed UTF-8 (the rule of decode_at).
bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed subpart replaced by U+FFFD; valid
// input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel::schema::text
