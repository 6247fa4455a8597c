#pragma once
// OAuth 2.0 providers: settings settled from the provider's `oauth` record
// (placeholders substituted, endpoints found by OpenID Connect discovery or
// given), the client-credentials and refresh-token grants at the token
// endpoint, and refresh tokens remembered in memory per provider and sender.
//
// The run is headless: authorization-code and device grants work only
// through a refresh token an earlier token response of the same provider
// and sender left behind, and are refused otherwise.

#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/oauth/token_reply.hpp"
#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::oauth {

struct OidcEndpoints {
    std::optional<std::string> authorization;
    std::optional<std::string> token;
    std::optional<std::string> device_authorization;
    std::optional<std::string> userinfo;
    friend bool operator==(const OidcEndpoints&, const OidcEndpoints&) = default;
};

// The settled settings of one resolution.
struct ResolvedOAuth {
    std::string provider;
    std::string client_id;  // may be empty
    std::string token_field = "access_token";
    OidcEndpoints endpoints;
    std::optional<std::string> client_secret;
    std::optional<std::string> scope;     // never empty when present
    std::optional<std::string> audience;  // never empty when present
    std::map<std::string, std::string> extra_params;
    schema::OAuthClientAuth client_auth = schema::OAuthClientAuth::none;
    std::optional<Clock::time_point> deadline;  // the send's, bounding every exchange
};

// Appends client_id (even when empty), scope and audience when present, and
// every extra parameter in key order.
void push_common(FormPairs& form, const ResolvedOAuth& settings);

// The token reply as a credential: "token" from the token field, "idToken"
// and "tokenType" when the reply has them as strings, the expiry from
// "expires_in".
[[nodiscard]] std::expected<AuthOutcome, EngineError> outcome_from_token_response(
    const nlohmann::ordered_json& reply, std::string_view token_field, std::string_view provider);

// The refresh token a refresh-token grant uses: the remembered one, else the
// secret that refreshTokenRef names.
std::optional<std::string> refresh_token_fallback(std::optional<std::string> remembered,
                                                  const schema::OAuthConfig& config,
                                                  const SecretValues& secrets);

class OAuthAuthResolver final : public AuthResolver {
  public:
    // The client is the Engine's plain client; obtained refresh tokens are
    // handed to the Authenticator for redaction.
    OAuthAuthResolver(protocol::http::PlainClient client, Authenticator& authenticator);

    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

    // The endpoints of an issuer, fetched once per issuer (trailing "/"
    // aside) and kept for the run. The document must name that issuer; the
    // fetch ends at the deadline when there is one.
    [[nodiscard]] std::expected<OidcEndpoints, EngineError> discover(
        std::string_view issuer, std::optional<Clock::time_point> deadline);

    // One POST of the form to the token endpoint with the client's
    // authentication; a refresh token in the reply is remembered.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> token_request(
        const ResolvedOAuth& settings, FormPairs form, const std::optional<std::string>& sender);

    // The refresh-token grant; a failure forgets the remembered token.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> refresh_grant(
        const ResolvedOAuth& settings, const std::string& refresh_token,
        const std::optional<std::string>& sender);

    std::optional<std::string> stored_refresh(std::string_view provider,
                                              const std::optional<std::string>& sender) const;
    void remember_refresh(std::string_view provider, const std::optional<std::string>& sender,
                          const nlohmann::ordered_json& reply);

  private:
    [[nodiscard]] std::expected<ResolvedOAuth, EngineError> settle(
        const schema::AuthProvider& provider, const schema::OAuthConfig& config,
        const AuthContext& context);

    protocol::http::PlainClient client_;
    Authenticator& authenticator_;
    std::mutex discovery_mutex_;
    std::map<std::string, OidcEndpoints> discovery_;
    mutable std::mutex refresh_mutex_;
    std::map<std::string, std::string> refresh_tokens_;
};

}  // namespace quorvel::engine::auth::oauth
