#pragma once
// The operation keys of a path item that yield endpoints, in the order
// endpoints are listed within one path.

#include <array>
#include <string_view>
#include <utility>

#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::spec {

inline constexpr std::array<std::pair<std::string_view, schema::HttpMethod>, 7> kOperations{{
    {"get", schema::HttpMethod::GET},
    {"post", schema::HttpMethod::POST},
    {"put", schema::HttpMethod::PUT},
    {"patch", schema::HttpMethod::PATCH},
    {"delete", schema::HttpMethod::DELETE},
    {"head", schema::HttpMethod::HEAD},
    {"options", schema::HttpMethod::OPTIONS},
}};

}  // namespace quorvel::engine::spec
