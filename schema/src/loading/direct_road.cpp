// The direct road is the text reader alone: these files carry no version, so
// there is no value tree to reconcile and nothing to fall back on.
#include "loading/direct_road.hpp"

#include "quorvel/schema/yaml/record_reader.hpp"

namespace quorvel::schema {

std::expected<AuthProvider, YamlError> read_auth_provider_file(std::string_view text) {
    return read_record_from_text<AuthProvider>(text);
}

std::expected<RouteMatcher, YamlError> read_route_matcher_file(std::string_view text) {
    return read_record_from_text<RouteMatcher>(text);
}

}  // namespace quorvel::schema
