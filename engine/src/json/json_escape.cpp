/*
 * Escapes text for use inside a JSON string, with the caller's style deciding the optional
 * escapes. A table sorts each byte into a class; bytes that need no change gather into a run that
 * is copied in one go when an escape interrupts it or the text ends. The surrounding quotes are
 * left to the caller.
 */
#include "json/json_escape.hpp"

#include <array>
#include <cstdint>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::json {
namespace {

// kSlash and kHtml are escaped only when the style asks for it, while kSpecial sends the byte to
// the branch that decodes it or looks up its escape.
enum ByteClass : std::uint8_t { kPlain, kSlash, kHtml, kSpecial };

// What a byte asks for: nothing (copied in the run it belongs to), a look
// at the style, or a closer look (quotes, backslash, controls, non-ASCII).
constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned byte = 0; byte < 256; ++byte)
        classes[byte] = byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\' ? kSpecial
                        : byte == '/'                                              ? kSlash
                        : byte == '<' || byte == '>' || byte == '&'                ? kHtml
                                                                                   : kPlain;
    return classes;
}();

void append_unit(std::string& out, unsigned unit, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const char escape[6] = {'\\',
                            'u',
                            digits[(unit >> 12) & 0xF],
                            digits[(unit >> 8) & 0xF],
                            digits[(unit >> 4) & 0xF],
                            digits[unit & 0xF]};
    // The array has no terminating null, so its size has to be passed.
    out.append(escape, sizeof escape);
}

void append_unicode(std::string& out, char32_t c, bool upper) {
    if (c < 0x10000) {
        append_unit(out, static_cast<unsigned>(c), upper);
        return;
    }
    // Characters past U+FFFF need a surrogate pair, ten bits in each half: U+1F600 leaves 0xF600,
    // which gives D83D and DE00.
    const unsigned v = static_cast<unsigned>(c) - 0x10000;
    append_unit(out, 0xD800 + (v >> 10), upper);
    append_unit(out, 0xDC00 + (v & 0x3FF), upper);
}

// Returns null for a byte without a short escape; the caller then writes the numeric form.
const char* named_escape(unsigned char byte) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

}  // namespace

// Quick test for text that a style escaping neither slashes nor HTML characters would copy whole.
// It is cautious: valid non-ASCII text also gives false, though it may need no escape.
bool plain_style_writes_as_is(std::string_view text) {
    for (const char c : text) {
        if (kClasses[static_cast<unsigned char>(c)] == kSpecial) return false;
    }
    return true;
}

// Returns false only when invalid UTF-8 is refused, and `out` is then back to its earlier length.
// `text` must not point into `out`, since growing the string can move its bytes.
bool append_escaped(std::string& out, std::string_view text, const EscapeStyle& style,
                    InvalidUtf8 invalid) {
    const std::size_t start = out.size();
    std::size_t plain = 0;  // where the run of bytes copied as they are began
    const auto end_run = [&](std::size_t at) { out.append(text.substr(plain, at - plain)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (kClasses[byte]) {
            case kPlain:
                // Continuing the loop skips the update of `plain` at the bottom, so the byte stays
                // in the open run. With escape_slash, "a/b" is written as the run "a", the escape,
                // then the run "b".
                continue;
            case kSlash:
                if (!style.escape_slash) continue;
                end_run(i);
                out += "\\/";
                break;
            case kHtml:
                if (!style.escape_html) continue;
                end_run(i);
                append_unit(out, byte, style.upper_hex);
                break;
            default:
                if (byte >= 0x80) {
                    const auto decoded = text::decode_at(text, i);
                    if (!decoded.valid && invalid == InvalidUtf8::refuse) {
                        out.resize(start);
                        return false;
                    }
                    if (!decoded.valid || !style.escape_non_ascii) {
                        // Steps over the character's remaining bytes, less the one the loop adds.
                        // The run stays open, so the bytes, even invalid ones, are copied
                        // unchanged.
                        i += decoded.length - 1;
                        continue;
                    }
                    end_run(i);
                    append_unicode(out, decoded.value, style.upper_hex);
                    i += decoded.length - 1;
                    // The next run starts after the whole character, not just after its first
                    // byte.
                    plain = i + 1;
                    continue;
                }
                end_run(i);
                if (const char* named = named_escape(byte)) {
                    out += named;
                } else {
                    append_unit(out, byte, style.upper_hex);
                }
        }
        plain = i + 1;
    }
    // Copies what follows the last escape, or the whole text if there was none.
    end_run(text.size());
    return true;
}

}  // namespace quorvel::engine::json
