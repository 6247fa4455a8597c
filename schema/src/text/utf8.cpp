/*
 * Checks, repairs and writes UTF-8. Checking and repairing both step through the bytes by the
 * length decode_at reports, but the first stops at a malformed sequence while the second puts a
 * replacement character there and goes on. Writing encodes one code point onto the end of a
 * string.
 */
#include "quorvel/schema/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quorvel::schema::text {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t word_at(const char* at) {
    std::uint64_t word = 0;
    // Copied rather than read through a cast pointer, since `at` may be unaligned; eight bytes
    // must be readable there.
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        // Runs of ASCII, the bulk of most texts, are passed 32 and then
        // eight bytes at a time, and a short ASCII tail in one sweep.
        while (size - i >= 32 && ((word_at(data + i) | word_at(data + i + 8) |
                                   word_at(data + i + 16) | word_at(data + i + 24)) &
                                  kHighBits) == 0)
            i += 32;
        while (size - i >= 8 && (word_at(data + i) & kHighBits) == 0)
            i += 8;
        // With nothing left, `any` stays 0 and the text is valid; a tail holding a high byte falls
        // through to be decoded.
        if (size - i < 8) {
            unsigned char any = 0;
            for (std::size_t k = i; k < size; ++k)
                any |= static_cast<unsigned char>(data[k]);
            if (any < 0x80) return true;
        }
        if (static_cast<unsigned char>(data[i]) < 0x80) {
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
        // An invalid result needs a nonzero length too, or this loop would never end.
        i += c.length;
    }
    return out;
}

// Surrogates and values past 0x10FFFF are not checked for here, so the caller must rule them out.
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

}  // namespace quorvel::schema::text
