// The quoted form of texts in assertion messages.

#include <fmt/format.h>

#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::check {

// Decodes one code point at a time, so a multi-byte character is escaped or copied as a whole.
std::string quote_text(std::string_view value) {
    std::string out = "\"";
    out.reserve(value.size() + 2);
    for (std::size_t i = 0; i < value.size();) {
        const auto c = text::decode_at(value, i);
        // The step is the decoded length in bytes; the loop ends only because this moves i
        // forward.
        i += c.length;
        switch (c.value) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (c.value < 0x20 || (c.value >= 0x7F && c.value < 0xA0)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
                } else {
                    text::append_utf8(out, c.value);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace quorvel::engine::check
