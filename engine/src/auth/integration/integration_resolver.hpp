#pragma once
// Providers of kind `integration`: a sign-in at a hosted identity provider
// (Keycloak, Auth0, Clerk, Firebase, Supabase) configured by the provider's
// free-form `config`, its senders and the run's secrets. The pieces every
// integration shares live here; each integration's flow is its own file.

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::integration {

// The provider's config with every value's placeholders filled from the
// environment. A key counts as set only when its value is not empty.
class ResolvedConfig {
  public:
    ResolvedConfig(const schema::TextMap& config, const schema::Environment& environment);

    // The value when the key is set.
    std::optional<std::string> get(std::string_view key) const;
    // The value when the key is set, else the fallback.
    std::string get_or(std::string_view key, std::string_view fallback) const;

  private:
    std::map<std::string, std::string, std::less<>> values_;
};

// Everything a flow works with.
struct FlowInput {
    const protocol::http::PlainClient& client;
    Authenticator& authenticator;  // told of every token a flow obtains on its way
    const schema::AuthProvider& provider;
    const ResolvedConfig& config;
    const AuthContext& context;
    schema::AuthIntegration integration;
    std::string_view label;  // "Keycloak", "Auth0", ...: how messages name it
};

struct SenderCredentials {
    std::string email;
    std::string password;
    friend bool operator==(const SenderCredentials&, const SenderCredentials&) = default;
};

// The sender a sign-in acts as: the one the context names, else config
// `userId`, else the first declared sender. An empty context sender is an
// id like any other (the cache keeps it apart from no sender): it never
// signs in as someone else.
std::optional<std::string> chosen_sender_id(const schema::AuthProvider& provider,
                                            const ResolvedConfig& config,
                                            const AuthContext& context);

// The e-mail address and password a sender-based sign-in uses: the sender
// the context names, else config `userId`, else the first declared sender,
// else config `email`; its password from its secretRef, else config
// `passwordRef`, else "PASSWORD". `label` names the integration in errors.
[[nodiscard]] std::expected<SenderCredentials, EngineError> sender_credentials(
    const schema::AuthProvider& provider, const ResolvedConfig& config, const AuthContext& context,
    std::string_view label);

// A token reply's `field` member as the credential's "token", with the
// expiry from "expires_in".
[[nodiscard]] std::expected<AuthOutcome, EngineError> outcome_from_json(std::string_view body,
                                                                        std::string_view field,
                                                                        std::string_view provider);

// A sign-in's one JSON POST through the plain client, to the send's
// deadline: its reply when the status is 2xx; otherwise "{label} sign-in
// failed: {reason}" or "{label} returned {status}: {excerpt of the body}".
[[nodiscard]] std::expected<protocol::http::PlainResponse, EngineError> post_json_sign_in(
    const FlowInput& input, const std::string& url, const nlohmann::ordered_json& body,
    protocol::http::HeaderPairs headers = {});

// Keycloak and Auth0: one form POST to the provider's OAuth token endpoint
// with the configured grant.
[[nodiscard]] std::expected<AuthOutcome, EngineError> oauth2(const FlowInput& input);

// Firebase: the Identity Toolkit's password sign-in (or, with a service
// account configured for a sender without a password, its custom-token
// sign-in).
[[nodiscard]] std::expected<AuthOutcome, EngineError> firebase(const FlowInput& input);

// Supabase: the password grant of the project's auth API, with its
// anonymous key in the apikey header.
[[nodiscard]] std::expected<AuthOutcome, EngineError> supabase(const FlowInput& input);

class IntegrationAuthResolver final : public AuthResolver {
  public:
    // Every sign-in goes out through the Engine's plain client; the tokens
    // a sign-in obtains on its way are handed to the Authenticator for
    // redaction.
    IntegrationAuthResolver(protocol::http::PlainClient client, Authenticator& authenticator);

    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

  private:
    protocol::http::PlainClient client_;
    Authenticator& authenticator_;
};

}  // namespace quorvel::engine::auth::integration
