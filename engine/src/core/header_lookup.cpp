/*
 * Finds a header by name without regard to ASCII case, looking through the headers before the
 * trailers, so a header wins over a trailer of the same name. The views returned point into the
 * maps and last only as long.
 */
#include "quorvel/engine/core/header_lookup.hpp"

namespace quorvel::engine {
namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::string_view> find_in(const HeaderMap& map, std::string_view name) {
    // An exact spelling wins over keys that differ only in case.
    if (const auto it = map.find(std::string(name)); it != map.end()) return it->second;
    for (const auto& [key, value] : map) {
        if (equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> find_header(const HeaderMap& headers, const HeaderMap& trailers,
                                            std::string_view name) {
    if (auto value = find_in(headers, name)) return value;
    return find_in(trailers, name);
}

}  // namespace quorvel::engine
