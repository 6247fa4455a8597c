#pragma once
// AWS Signature Version 4 in its header form: "AWS4-HMAC-SHA256", a
// credential scope ending in "aws4_request", the signature in an
// Authorization header. Every header is signed except eight names (expect,
// user-agent, connection, authorization, content-length, accept-encoding,
// x-amzn-trace-id, transfer-encoding), which are still sent; "host" always
// is. The service "s3" (any case) gets the S3 variant: the path is not
// encoded a second time and the payload hash travels as
// x-amz-content-sha256. The payload is hashed whole.
//
// Signing a request rewrites its URL to carry exactly the canonical query
// (URL query and `query` map merged) in the one serialisation the HTTP
// handler sends, and makes the body's content type one of its headers, so
// that what goes out is byte for byte what was signed.

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::auth::aws {

using WallClock = std::chrono::system_clock;

// Signs an HTTP, LangGraph or GraphQL request in place: `url` gains the
// canonical query and loses its fragment, `query` is emptied, `headers`
// gain x-amz-date, x-amz-content-sha256 (S3), x-amz-security-token (with a
// session token), the body's content type when no content-type header is
// set, and "Authorization", which replaces a header of that name in any
// letter case, so one credential goes out. The body is not changed.
[[nodiscard]] std::expected<void, EngineError> sign_request_at(schema::Request& request,
                                                               const SigV4Params& params,
                                                               WallClock::time_point time);
[[nodiscard]] std::expected<void, EngineError> sign_request(schema::Request& request,
                                                            const SigV4Params& params);

// The signature of finished parts: `url` without its query, the canonical
// query as it is to be sent, the headers (which gain x-amz-date and, as
// they apply, x-amz-content-sha256 and x-amz-security-token) and the
// payload. Returns the value of the Authorization header, which the caller
// stores.
[[nodiscard]] std::expected<std::string, EngineError> sign_parts(
    std::string_view method, std::string_view url, std::string_view canonical_query,
    std::map<std::string, std::string>& headers, std::string_view body, const SigV4Params& params,
    WallClock::time_point time);

// SigV4's URI encoding, byte by byte: A-Z a-z 0-9 - . _ ~ kept, "/" kept
// unless encode_slash, everything else as %XX (upper-case hex).
std::string uri_encode(std::string_view text, bool encode_slash);

// Each byte as two lower-case hexadecimal digits.
std::string hex_encode(std::string_view bytes);

// Form pairs for an AWS query API body: name=value with both uri_encoded
// (slashes too), joined with "&" in list order.
std::string form_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quorvel::engine::auth::aws
