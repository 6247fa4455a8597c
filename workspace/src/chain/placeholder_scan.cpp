#include <algorithm>

#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/workspace/chain/chain_validation.hpp"

namespace quorvel::workspace::chain {
namespace {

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
            const auto c = engine::text::decode_at(text, i);
            if (!engine::text::is_space(c.value)) break;
            i += c.length;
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
