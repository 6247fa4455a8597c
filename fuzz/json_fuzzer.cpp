// The JSON readers held together: the flat tree a response body is read
// into for selection, the general value the engine changes (nlohmann's
// ordered_json, read whole or through the nesting-limited reader), and the
// plain-JSON fast road of API descriptions. Each pair takes the same texts
// and reads the same values, which their compact texts show.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/json_tree.hpp"

namespace {

// Levels of containers, the value itself counting as one when it is one.
std::size_t depth(const nlohmann::ordered_json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        const auto [at, level] = stack.back();
        stack.pop_back();
        if (!at->is_structured()) continue;
        deepest = std::max(deepest, level + 1);
        for (const auto& child : *at)
            stack.emplace_back(&child, level + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto general = text::parse_json(text);
    const auto limited = path::parse_json_value(text);
    const auto document = path::parse_document(text);
    const auto* tree = document ? std::get_if<path::Document::Json>(&document->value) : nullptr;

    // The limited reader is the general one with a nesting limit.
    if (limited && (!general || *limited != *general)) __builtin_trap();
    if (general && !limited && depth(*general) <= path::kMaxJsonDepth) __builtin_trap();
    // The flat tree takes what the limited reader takes, with the same values.
    if (static_cast<bool>(tree) != static_cast<bool>(limited)) __builtin_trap();
    std::string compact;
    if (tree) {
        compact = text::compact_json(tree->value.root());
        if (compact != text::compact_json(*limited)) __builtin_trap();
        (void)text::pretty_json(*limited);
    }

    // The plain road answers only where the general reader would read the
    // same; its tree and its value agree.
    const auto plain = spec::read_plain_json(text);
    const auto plain_tree = spec::read_plain_json_tree(text);
    if (static_cast<bool>(plain) != static_cast<bool>(plain_tree)) __builtin_trap();
    if (plain) {
        if (!general || *plain != *general) __builtin_trap();
        if (text::compact_json(plain_tree->root()) != text::compact_json(*plain)) __builtin_trap();
        if (spec::json_of(plain_tree->root()) != *plain) __builtin_trap();
    }
    // The compact text reads back to the same value.
    if (general) {
        const std::string again = text::compact_json(*general);
        auto reread = text::parse_json(again);
        if (!reread || text::compact_json(*reread) != again) __builtin_trap();
    }
    return 0;
}
