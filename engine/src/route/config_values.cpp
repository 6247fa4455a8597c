/*
 * Turns configuration text into a value tree and looks values up in it. The text and sequence
 * lookups go through member, which sets tags aside on both the mapping and the value it finds, so
 * their kind checks see the bare value. They return pointers into the tree, not copies, so the
 * tree must outlive them; string_items copies its texts.
 */
#include "route/config_values.hpp"

#include <fmt/format.h>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::route {

using schema::YamlValue;

std::expected<YamlValue, EngineError> read_config_tree(std::string_view text,
                                                       std::string_view reader) {
    // A stream without a document reads as null, yet holds no configuration.
    if (text::trim(text).empty()) {
        return std::unexpected(EngineError::route_matcher(
            fmt::format("{}: invalid YAML/JSON: the configuration is empty", reader)));
    }
    auto tree = schema::parse_value_tree(text);
    if (!tree) {
        return std::unexpected(EngineError::route_matcher(
            fmt::format("{}: invalid YAML/JSON: {}", reader, tree.error().display())));
    }
    return std::move(*tree);
}

const YamlValue* member(const YamlValue* value, std::string_view key) {
    // Null in gives null out, so lookups can be nested, one taking the result of another, with no
    // check in between.
    if (value == nullptr) return nullptr;
    const YamlValue& mapping = value->untagged();
    if (!mapping.is(YamlValue::Kind::mapping)) return nullptr;
    const YamlValue* found = mapping.find(key);
    return found ? &found->untagged() : nullptr;
}

const std::string* text_member(const YamlValue* value, std::string_view key) {
    const YamlValue* found = member(value, key);
    return found && found->is(YamlValue::Kind::text) ? &found->str() : nullptr;
}

const std::vector<YamlValue>* sequence_member(const YamlValue* value, std::string_view key) {
    const YamlValue* found = member(value, key);
    return found && found->is(YamlValue::Kind::sequence) ? &found->items() : nullptr;
}

// A null value, a non-sequence and a sequence without texts all give the same empty list, so a
// caller cannot tell them apart here.
std::vector<std::string> string_items(const YamlValue* value) {
    std::vector<std::string> items;
    if (value == nullptr || !value->untagged().is(YamlValue::Kind::sequence)) return items;
    for (const auto& item : value->untagged().items()) {
        if (item.untagged().is(YamlValue::Kind::text)) items.push_back(item.untagged().str());
    }
    return items;
}

}  // namespace quorvel::engine::route
