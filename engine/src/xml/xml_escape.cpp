/*
 * Walks the text one decoded character at a time and appends an entity, a character reference,
 * U+FFFD or the character's own bytes. The style picks the spelling. The replacement test comes
 * before the switch, so what XML cannot carry is settled before any entity is considered.
 */
#include "xml/xml_escape.hpp"

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Expects a decoded code point: below 0x20 only tab, LF and CR pass, and above it only the two
// noncharacters U+FFFE and U+FFFF are refused.
bool xml_can_carry(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string escaped(std::string_view text, const EscapeStyle& style) {
    std::string out;
    // An eighth of headroom is only an estimate, and the string still grows when many characters
    // are escaped.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = text::decode_at(text, pos);
        const std::string_view raw = text.substr(pos, decoded.length);
        pos += decoded.length;
        if (style.replace_uncarriable && (!decoded.valid || !xml_can_carry(decoded.value))) {
            out += kReplacement;
            continue;
        }
        // An ill-formed sequence decodes to U+FFFD, so it never meets a case
        // below and is kept byte for byte.
        switch (decoded.value) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += style.escape_gt ? "&gt;" : ">";
                break;
            case '"':
                out += style.quot;
                break;
            case '\'':
                out += style.apos;
                break;
            case '\t':
                out += style.whitespace_as_references ? "&#9;" : "\t";
                break;
            case '\n':
                out += style.whitespace_as_references ? "&#10;" : "\n";
                break;
            case '\r':
                out += style.whitespace_as_references ? "&#13;" : "\r";
                break;
            default:
                out += raw;
        }
    }
    return out;
}

}  // namespace quorvel::engine::xml
