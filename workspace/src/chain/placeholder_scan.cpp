#include <algorithm>

#include "quorvel/engine/placeholder/placeholder_syntax.hpp"
#include "quorvel/workspace/chain/chain_validation.hpp"

namespace quorvel::workspace::chain {

std::vector<std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    // No closing braces are needed here: a name after an opening counts.
    for (std::size_t open = text.find(engine::kPlaceholderOpen); open != std::string_view::npos;
         open = text.find(engine::kPlaceholderOpen, open + engine::kPlaceholderOpen.size())) {
        const auto name = engine::name_after_open(text, open);
        if (name && std::find(names.begin(), names.end(), *name) == names.end()) {
            // Room for a few at once rather than grown one by one.
            if (names.empty()) names.reserve(4);
            names.emplace_back(*name);
        }
    }
    return names;
}

}  // namespace quorvel::workspace::chain
