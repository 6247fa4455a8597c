#pragma once
// The two ways a text becomes a YamlDocument. parse_document tries the
// simple reader first and hands the text to libyaml when it declines; both
// are exposed so tests can hold one against the other.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/schema/yaml_events.hpp"

namespace quorvel::schema::detail {

// The full reader: every construct, every error text and position.
YamlDocument read_with_libyaml(std::string_view text);

// A reader for the subset workspace files are written in (block and flow
// collections, one-line plain and quoted scalars, comments, a leading
// "---"). It gives exactly the document libyaml would, or nothing at all the
// moment the text holds anything else, errors included.
std::optional<YamlDocument> read_simple_yaml(std::string_view text,
                                             TextLifetime lifetime = TextLifetime::copied);

// Empty when the two documents agree event for event and field for field,
// else a description of the first difference. For the tests and the fuzzer
// that hold the readers against each other.
std::string first_difference(const YamlDocument& want, const YamlDocument& got);

}  // namespace quorvel::schema::detail
