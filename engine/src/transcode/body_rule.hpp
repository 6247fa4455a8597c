#pragma once
// What of the request message goes into the HTTP body and what into the
// query: the body rule ("*" or one field), the bound path fields taken out
// of a whole-message body, and the remaining scalars flattened into query
// parameters two levels deep.

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "quorvel/schema/records/record.hpp"

namespace quorvel::engine::transcode {

// A string itself, a number's JSON text, "true" or "false"; none for null,
// arrays and objects.
std::optional<std::string> scalar_text(const nlohmann::ordered_json& value);

// The message without the member each bound field path names. A removed
// member's place is taken by the object's last member.
nlohmann::ordered_json without_fields(nlohmann::ordered_json message,
                                      std::span<const std::string> bound);

// Sets a parameter for every scalar member of the message and of its
// object members ("outer.inner"), skipping the bound field paths.
void flatten_query(const nlohmann::ordered_json& message, std::span<const std::string> bound,
                   schema::TextMap& query);

}  // namespace quorvel::engine::transcode
