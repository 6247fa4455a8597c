#include "quorvel/engine/placeholder/placeholder_syntax.hpp"

#include <algorithm>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine {

bool is_placeholder_name(std::string_view name) {
    return !name.empty() && is_placeholder_name_start(name.front()) &&
           std::all_of(name.begin(), name.end(), is_placeholder_name_char);
}

std::size_t skip_placeholder_space(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        // ASCII, the usual case, is told without decoding: its white space is
        // the tab to carriage return range and the space.
        if (const auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) {
            if (byte != ' ' && (byte < 0x09 || byte > 0x0D)) break;
            ++at;
            continue;
        }
        const text::DecodedChar c = text::decode_at(text, at);
        if (!text::is_space(c.value)) break;
        at += c.length;
    }
    return at;
}

std::optional<std::string_view> name_after_open(std::string_view text, std::size_t open) {
    const std::size_t start = skip_placeholder_space(text, open + kPlaceholderOpen.size());
    if (start >= text.size() || !is_placeholder_name_start(text[start])) return std::nullopt;
    std::size_t end = start + 1;
    while (end < text.size() && is_placeholder_name_char(text[end]))
        ++end;
    return text.substr(start, end - start);
}

std::optional<PlaceholderMatch> find_placeholder(std::string_view text, std::size_t from) {
    // Name characters are neither white space nor "}", so the longest name
    // after an opening is the only one that can be closed there.
    for (std::size_t open = text.find(kPlaceholderOpen, from); open != std::string_view::npos;
         open = text.find(kPlaceholderOpen, open + 1)) {
        const auto name = name_after_open(text, open);
        if (!name) continue;
        const std::size_t after =
            static_cast<std::size_t>(name->data() - text.data()) + name->size();
        const std::size_t close = skip_placeholder_space(text, after);
        if (text.substr(close, kPlaceholderClose.size()) == kPlaceholderClose) {
            return PlaceholderMatch{*name, close + kPlaceholderClose.size()};
        }
    }
    return std::nullopt;
}

}  // namespace quorvel::engine
