#pragma once
// JSON text in and out for data rows: the engine's parser and writer under
// the names the data-file code uses.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::runner::run {

inline std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text) {
    return engine::text::parse_json(text);
}

inline std::string compact_json(const nlohmann::ordered_json& value) {
    return engine::text::compact_json(value);
}

using engine::text::format_double;

}  // namespace quorvel::runner::run
