/*
 * Finds headers by name without regard to ASCII case, for reading and for editing in place. Both
 * ways go through entry_in(), which tries the exact spelling before it scans the map.
 */
#include "quorvel/engine/base/header_lookup.hpp"

namespace quorvel::engine {
namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// With keys that differ only in case, the exact spelling wins, otherwise the first in map order. A
// template serves const and mutable maps alike.
template <typename Map>
auto entry_in(Map& map, std::string_view name) {
    if (const auto it = map.find(std::string(name)); it != map.end()) return it;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (equals_ignoring_ascii_case(it->first, name)) return it;
    }
    return map.end();
}

std::optional<std::string_view> find_in(const HeaderMap& map, std::string_view name) {
    if (const auto it = entry_in(map, name); it != map.end()) return it->second;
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

HeaderMap::iterator find_header_entry(HeaderMap& headers, std::string_view name) {
    return entry_in(headers, name);
}

// Trailers are consulted only when the headers lack the name; an empty header value still counts
// as found.
std::optional<std::string_view> find_header(const HeaderMap& headers, const HeaderMap& trailers,
                                            std::string_view name) {
    if (auto value = find_in(headers, name)) return value;
    return find_in(trailers, name);
}

}  // namespace quorvel::engine
