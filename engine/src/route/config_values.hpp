#pragma once
// Reading the Kong and Envoy configurations: one YAML (or JSON) document
// read into a value tree, and the lookups the readers make of it. A key
// "is a text" only when present with a text value; any other value counts
// as absent, and a lookup on a value that is not a mapping finds nothing.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::engine::route {

// The document's tree; fails with "{reader}: invalid YAML/JSON: {reason}".
[[nodiscard]] std::expected<schema::YamlValue, EngineError> read_config_tree(
    std::string_view text, std::string_view reader);

// The value under the key of a mapping (tags set aside), or null.
const schema::YamlValue* member(const schema::YamlValue* value, std::string_view key);

// The text under the key, or null when absent or not a text.
const std::string* text_member(const schema::YamlValue* value, std::string_view key);

// The sequence under the key, or null when absent or not a sequence.
const std::vector<schema::YamlValue>* sequence_member(const schema::YamlValue* value,
                                                      std::string_view key);

// The text items of a sequence in order, other items skipped; empty for
// anything but a sequence.
std::vector<std::string> string_items(const schema::YamlValue* value);

}  // namespace quorvel::engine::route
