#pragma once
// gRPC metadata both ways: request headers turned into call metadata, and
// received metadata turned into the response's name-to-value maps.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::protocol::grpc {

using Metadata = std::vector<std::pair<std::string, std::string>>;

// The request headers that can travel as metadata, in the map's order with
// lower-cased names: a valid header name not ending in "-bin", a value
// without control bytes (tab allowed). Others are left out silently, as are
// the headers the call sets itself (content type, te, encodings, and
// grpc-timeout when the call has a deadline). A later entry of the same
// lower-cased name replaces an earlier one.
Metadata request_metadata(const std::map<std::string, std::string>& headers, bool has_deadline);

// Lower-case names to values; binary ("-bin") entries and values that are
// not visible ASCII are left out; a repeated name keeps its last value.
std::map<std::string, std::string> metadata_to_map(const Metadata& metadata);

// The grpc-message encoding: %XX sequences decoded, anything else as it is.
std::string percent_decode(std::string_view text);

}  // namespace quorvel::engine::protocol::grpc
