#pragma once
// A unary gRPC call turned into the HTTP request with a JSON body that a
// REST-to-gRPC gateway expects for it, by the method's first HTTP rule.

#include <expected>
#include <string>
#include <string_view>

#include "proto/descriptor_pool.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::transcode {

// Fails with EngineError::RouteMatcher ("transcode: ..."); the request is
// then left as it was.
[[nodiscard]] std::expected<schema::Request, EngineError> transcode_request(
    const schema::Request& request, const proto::Pool& pool);

// The request's query moved into its URL, each name and value
// percent-encoded (all but letters, digits and "-._~"), a space as "%20":
// the form encoding's "+" reaches the gateway's transcoder as a plus sign.
schema::Request query_into_url(schema::Request request);

// grpcs:// becomes https://, grpc:// http://, http(s):// stays, anything
// else gets http:// in front; white space and trailing '/' removed.
std::string http_base_url(std::string_view target);

// The method named by an upper-case verb; other verbs are refused.
[[nodiscard]] std::expected<schema::HttpMethod, EngineError> http_method(std::string_view verb);

}  // namespace quorvel::engine::transcode
