/*
 * Escapes text for a JSON string in one scan that either writes or only counts. A table built at
 * compile time classes each byte, and bytes that need no change gather in a run that is appended
 * whole once an escape interrupts it or the text ends. append_escaped and escaped_size pass the
 * same scan a string and a counter, so the size told is the size written.
 */
#include "text/json_escape.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::text {
namespace {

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

// Counts what a writer would append.
struct SizeCounter {
    std::size_t size = 0;
    void append(std::string_view text) { size += text.size(); }
};

// Needs a unit of at most 16 bits, since just four hex digits are written; append_unicode splits
// larger characters first.
template <class Out>
void append_unit(Out& out, unsigned unit, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const char escape[6] = {'\\',
                            'u',
                            digits[(unit >> 12) & 0xF],
                            digits[(unit >> 8) & 0xF],
                            digits[(unit >> 4) & 0xF],
                            digits[unit & 0xF]};
    out.append(std::string_view(escape, sizeof escape));
}

template <class Out>
void append_unicode(Out& out, char32_t c, bool upper) {
    if (c < 0x10000) {
        append_unit(out, static_cast<unsigned>(c), upper);
        return;
    }
    // A surrogate pair carries 20 bits, ten in each half: U+1F600 leaves v = 0xF600, giving 0xD800
    // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    const unsigned v = static_cast<unsigned>(c) - 0x10000;
    append_unit(out, 0xD800 + (v >> 10), upper);
    append_unit(out, 0xDC00 + (v & 0x3FF), upper);
}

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

// The escaped text fed to `out` piece by piece, so that its size can be known
// before it is written; false, with a part perhaps fed, where `refuse` refuses.
template <class Out>
bool escape_into(Out& out, std::string_view text, const EscapeStyle& style, InvalidUtf8 invalid) {
    std::size_t plain = 0;  // where the run of bytes copied as they are began
    const auto end_run = [&](std::size_t at) { out.append(text.substr(plain, at - plain)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (kClasses[byte]) {
            case kPlain:
                continue;
            case kSlash:
                // Continuing goes to the next byte without moving `plain`, so the slash stays in
                // the current run; the branches that break end the run instead.
                if (!style.escape_slash) continue;
                end_run(i);
                out.append("\\/");
                break;
            case kHtml:
                if (!style.escape_html) continue;
                end_run(i);
                append_unit(out, byte, style.upper_hex);
                break;
            default:
                if (byte >= 0x80) {
                    const auto decoded = decode_at(text, i);
                    if (!decoded.valid && invalid == InvalidUtf8::refuse) return false;
                    // With `keep`, ill-formed bytes stay as they are even in a style that escapes
                    // valid non-ASCII characters.
                    const bool kept =
                        decoded.valid ? !style.escape_non_ascii : invalid == InvalidUtf8::keep;
                    if (kept) {
                        // The loop's own increment supplies the last step: a three-byte character
                        // at 5 sets i to 7, and the scan resumes at 8.
                        i += decoded.length - 1;
                        continue;
                    }
                    end_run(i);
                    // An ill-formed sequence decodes as U+FFFD.
                    if (style.escape_non_ascii) {
                        append_unicode(out, decoded.value, style.upper_hex);
                    } else {
                        // Reached only for an ill-formed sequence under `replace`, as a valid
                        // character is kept when the style leaves non-ASCII alone.
                        out.append("\xEF\xBF\xBD");
                    }
                    i += decoded.length - 1;
                    plain = i + 1;
                    continue;
                }
                end_run(i);
                if (const char* named = named_escape(byte)) {
                    out.append(named);
                } else {
                    append_unit(out, byte, style.upper_hex);
                }
        }
        plain = i + 1;
    }
    end_run(text.size());
    return true;
}

}  // namespace

// Slashes and HTML characters pass because kPlainStyle leaves them alone; this must change if that
// style does. Non-ASCII text answers false even when valid, as it would have to be decoded first.
bool plain_style_writes_as_is(std::string_view text) {
    for (const char c : text) {
        if (kClasses[static_cast<unsigned char>(c)] == kSpecial) return false;
    }
    return true;
}

bool append_escaped(std::string& out, std::string_view text, const EscapeStyle& style,
                    InvalidUtf8 invalid) {
    // A refusal can come after earlier pieces were appended, so the old size is kept to cut them
    // off again.
    const std::size_t start = out.size();
    if (escape_into(out, text, style, invalid)) return true;
    out.resize(start);
    return false;
}

std::optional<std::size_t> escaped_size(std::string_view text, const EscapeStyle& style,
                                        InvalidUtf8 invalid) {
    SizeCounter counter;
    if (!escape_into(counter, text, style, invalid)) return std::nullopt;
    return counter.size;
}

}  // namespace quorvel::engine::text
