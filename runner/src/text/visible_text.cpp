/*
 * Rewrites text byte by byte so that control characters become readable escapes, with the layout
 * deciding what happens to tab and line feed. UTF-8 text outside the control ranges passes through
 * unchanged.
 */
#include "text/visible_text.hpp"

#include <fmt/format.h>

namespace quorvel::runner::text {
namespace {

std::string_view named_escape(char c) {
    switch (c) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return {};
    }
}

}  // namespace

std::string visible_text(std::string_view text, Layout layout) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::string_view named =
            layout == Layout::escaped ? named_escape(text[i]) : std::string_view{};
        // Carriage return is not kept, so in this layout it falls through to the hex form \x0d.
        if (layout == Layout::kept && (byte == '\t' || byte == '\n')) {
            out += text[i];
        } else if (!named.empty()) {
            out += named;
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += fmt::format("\\u{{{:02x}}}", static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string outside_text(std::string_view text) {
    return visible_text(text, Layout::escaped);
}

}  // namespace quorvel::runner::text
