#pragma once
// Filling an HTTP rule's path template from the request message: each
// "{field.path}" takes the scalar at that path, percent-encoded so that it
// stays one path segment.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"

namespace quorvel::engine::transcode {

struct ExpandedPath {
    std::string path;
    std::vector<std::string> bound;  // the field paths the template used, in order
};

[[nodiscard]] std::expected<ExpandedPath, EngineError> expand_template(
    std::string_view path_template, const nlohmann::ordered_json& message);

// Every byte outside printable ASCII, the space and " # % / < > ? \ ^ ` { | }
// as %XX (upper-case hex); everything else as it is.
std::string encode_path_value(std::string_view value);

// The names of a field path, split on every "." (empty names kept).
std::vector<std::string_view> field_names(std::string_view field_path);

// The value at the field path, following object members; null when a name
// is missing or a value on the way is not an object.
const nlohmann::ordered_json* value_at(const nlohmann::ordered_json& message,
                                       std::string_view field_path);

}  // namespace quorvel::engine::transcode
