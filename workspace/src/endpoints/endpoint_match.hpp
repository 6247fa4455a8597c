#pragma once
// Finding the operation of an API description that a request corresponds to,
// by method and path; segments written as a placeholder match any segment.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/schema/records/records.hpp"

namespace quorvel::workspace::endpoints {

// The path of a URL without scheme and host, cut at "?"; a "#" stays and a
// leading placeholder stays a segment. Always begins with "/".
std::string endpoint_path(std::string_view url);

// The index of the first request form (an endpoint's request) that is not a
// gRPC call, has the method, and whose path matches the URL's segment by
// segment; none when no form matches.
std::optional<std::size_t> match_endpoint(std::span<const schema::Request> forms,
                                          schema::HttpMethod method, std::string_view url);

}  // namespace quorvel::workspace::endpoints
