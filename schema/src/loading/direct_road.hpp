#pragma once
// Readers of the two unversioned file kinds, which the workspace loader reads
// straight from their text: auth-provider files and route-matcher files.
//
// Contract: `text` is the whole content of one file, valid UTF-8. The result
// is the record, or the first problem met as a YamlError whose display()
// names the path inside the document, the line and the column (for example
// "request.auth.inject.target: unknown variant `x`, expected one of … at line
// 9 column 13"). An empty file is read as a mapping without keys and so fails
// on its first required key; a second YAML document fails the read. Nothing
// is kept between calls: any number of files may be read at once.

#include <expected>
#include <string_view>

#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/route_matcher.hpp"
#include "quorvel/schema/yaml/yaml_error.hpp"

namespace quorvel::schema {

[[nodiscard]] std::expected<AuthProvider, YamlError> read_auth_provider_file(std::string_view text);

[[nodiscard]] std::expected<RouteMatcher, YamlError> read_route_matcher_file(std::string_view text);

}  // namespace quorvel::schema
