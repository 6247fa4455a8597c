#pragma once
// Looking up a response header or trailer by name, the way the response's
// `header` operation does: exact name in the headers, then the first header
// (in ascending name order) equal ignoring ASCII case, then the same two
// over the trailers. Only A-Z are folded; other letters compare exactly.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine {

using HeaderMap = std::map<std::string, std::string>;

// The value borrowed from one of the maps, or none.
std::optional<std::string_view> find_header(const HeaderMap& headers, const HeaderMap& trailers,
                                            std::string_view name);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The entry of a request's header map that carries `name`: the exact name,
// else the first equal ignoring ASCII case; end() when there is none.
HeaderMap::iterator find_header_entry(HeaderMap& headers, std::string_view name);

}  // namespace quorvel::engine
