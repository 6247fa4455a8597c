#include "quorvel/engine/text/unicode_text.hpp"

#include <cstdint>
#include <cstring>

namespace quorvel::engine::text {

DecodedChar decode_at(std::string_view text, std::size_t offset) {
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

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, the bulk of most bodies and files, are passed 32
        // bytes at a time, then eight.
        std::uint64_t word = 0;
        if (bytes.size() - i >= 4 * sizeof word) {
            std::uint64_t words[4];
            std::memcpy(words, bytes.data() + i, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
                i += sizeof words;
                continue;
            }
        }
        if (bytes.size() - i >= sizeof word) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const DecodedChar c = decode_at(bytes, i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const DecodedChar c = decode_at(bytes, i);
        if (c.valid) {
            out.append(bytes.substr(i, c.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += c.length;
    }
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        pos += decode_at(text, pos).length;
    return text.substr(0, pos);
}

std::vector<DecodedChar> decode(std::string_view text) {
    std::vector<DecodedChar> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        chars.push_back(decode_at(text, i));
        i += chars.back().length;
    }
    return chars;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        i += decode_at(text, i).length;
    return count;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const DecodedChar c = decode_at(text, start);
        if (!is_space(c.value)) break;
        start += c.length;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Scan forward and remember where the last non-space character ends:
    // UTF-8 cannot be decoded backwards safely when it may be invalid.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedChar c = decode_at(text, i);
        i += c.length;
        if (!is_space(c.value)) end = i;
    }
    return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace quorvel::engine::text
