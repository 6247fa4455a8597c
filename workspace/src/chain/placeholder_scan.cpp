#include <algorithm>

#include "quorvel/workspace/chain/chain_validation.hpp"
#include "quorvel/workspace/text/utf8.hpp"

namespace quorvel::workspace::chain {
namespace {

// The code point at `pos` of valid UTF-8 and its length in bytes.
char32_t code_point_at(std::string_view s, std::size_t pos, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    auto cont = [&](std::size_t i) {
        return pos + i < s.size()
                   ? static_cast<char32_t>(static_cast<unsigned char>(s[pos + i]) & 0x3F)
                   : char32_t{0};
    };
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        return (char32_t{b0 & 0x1Fu} << 6) | cont(1);
    }
    if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        return (char32_t{b0 & 0x0Fu} << 12) | (cont(1) << 6) | cont(2);
    }
    length = 4;
    return (char32_t{b0 & 0x07u} << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::vector<std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while ((pos = text.find("{{", pos)) != std::string_view::npos) {
        std::size_t i = pos + 2;
        while (i < text.size()) {
            std::size_t length = 1;
            const char32_t c = code_point_at(text, i, length);
            if (!text::is_white_space(c)) break;
            i += length;
        }
        if (i < text.size() && name_start(text[i])) {
            std::size_t end = i + 1;
            while (end < text.size() && name_char(text[end]))
                ++end;
            std::string name(text.substr(i, end - i));
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
        pos += 2;
    }
    return names;
}

}  // namespace quorvel::workspace::chain
