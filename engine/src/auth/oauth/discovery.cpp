/*
 * Finds an issuer's endpoints from its OpenID Connect discovery document and caches them for later
 * calls. The cache is consulted first; on a miss the document is fetched, parsed and checked
 * against the issuer before it is stored. The mutex guards the map alone and is not held during
 * the fetch.
 */
#include <fmt/format.h>

#include "auth/failure_body.hpp"
#include "auth/oauth/oauth_resolver.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::oauth {
std::expected<OidcEndpoints, EngineError> OAuthAuthResolver::discover(
    std::string_view issuer, std::optional<Clock::time_point> deadline) {
    // The trimmed issuer serves as cache key, as base of the URL and as the value the document
    // must match.
    const std::string key(without_trailing_slashes(issuer));
    {
        // The lock ends with this block so that a slow issuer does not block other lookups. Two
        // threads that miss together both fetch, and the later one overwrites the entry.
        std::lock_guard guard(discovery_mutex_);
        if (const auto it = discovery_.find(key); it != discovery_.end()) return it->second;
    }
    const std::string url = key + "/.well-known/openid-configuration";
    protocol::http::PlainRequest request;
    request.url = url;
    auto response = client_.send(request, deadline);
    if (!response) {
        return std::unexpected(EngineError::auth(
            fmt::format("OIDC discovery failed for {}: {}", url, response.error().text)));
    }
    if (!response->success()) {
        return std::unexpected(EngineError::auth(
            fmt::format("OIDC discovery at {} returned {} — check the issuer, or set the endpoints "
                        "explicitly (authorizationUrl / tokenUrl)",
                        url, status_text(*response))));
    }
    auto document = text::parse_json(response->body);
    if (!document) {
        return std::unexpected(EngineError::auth(
            fmt::format("OIDC discovery document at {} was not JSON: {}", url, document.error())));
    }
    // A document that names another issuer could send the client secret to
    // a token endpoint the configured issuer never vouched for.
    const std::string found = string_member(*document, "issuer").value_or("");
    // Both sides are compared without trailing slashes, so a difference in those alone is
    // accepted.
    if (without_trailing_slashes(found) != key) {
        return std::unexpected(
            EngineError::auth(fmt::format("OIDC discovery for '{}' returned the issuer '{}'",
                                          issuer, failure_body_excerpt(found))));
    }
    OidcEndpoints endpoints{string_member(*document, "authorization_endpoint"),
                            string_member(*document, "token_endpoint"),
                            string_member(*document, "device_authorization_endpoint"),
                            string_member(*document, "userinfo_endpoint")};
    std::lock_guard guard(discovery_mutex_);
    // Only a document that passed the checks gets here. Failures are not cached, so the next call
    // tries again.
    discovery_.insert_or_assign(key, endpoints);
    return endpoints;
}

}  // namespace quorvel::engine::auth::oauth
