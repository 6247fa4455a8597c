/*
 * Settles an OAuth provider's configuration into plain values and then dispatches on its grant.
 * resolve() calls settle() first, which may reach the network for discovery, and then either sends
 * a client-credentials form or looks for a refresh token to redeem. Refresh tokens link separate
 * resolutions: one remembered for a provider and sender is what lets a later interactive grant
 * succeed without a prompt. Configuration errors are therefore reported before a missing sign-in
 * is.
 */
#include "auth/oauth/oauth_resolver.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine::auth::oauth {
namespace {

using schema::OAuthGrant;

// The sign-in a refused interactive grant would need.
std::string_view interactive_hint(OAuthGrant grant) {
    return grant == OAuthGrant::authorizationCode
               ? "start a browser sign-in (the host opens the URL from begin_authorization)"
               : "start a device sign-in (begin_device_authorization prints a code to enter)";
}

// A substituted optional setting; absent when it is unset or comes out
// empty.
[[nodiscard]] std::expected<std::optional<std::string>, EngineError> substituted(
    const std::optional<std::string>& text, const AuthContext& context) {
    if (!text) return std::nullopt;
    auto value = engine::substitute(*text, context.environment.variables);
    // A placeholder that cannot be filled is an error, not an unset value, so a misconfigured
    // setting is not silently skipped.
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->empty()) return std::nullopt;
    return std::move(*value);
}

}  // namespace

OAuthAuthResolver::OAuthAuthResolver(protocol::http::PlainClient client,
                                     Authenticator& authenticator)
    : client_(std::move(client)), authenticator_(authenticator) {}

std::expected<ResolvedOAuth, EngineError> OAuthAuthResolver::settle(
    const schema::AuthProvider& provider, const schema::OAuthConfig& config,
    const AuthContext& context) {
    ResolvedOAuth settings;
    settings.provider = provider.name;
    settings.deadline = context.deadline;

    auto issuer = substituted(config.issuer, context);
    if (!issuer) return std::unexpected(std::move(issuer.error()));
    // The outer expected has been checked; this tests the optional inside it. Without an issuer no
    // discovery takes place and the endpoints start out absent.
    if (*issuer) {
        auto discovered = discover(**issuer, context.deadline);
        if (!discovered) return std::unexpected(std::move(discovered.error()));
        settings.endpoints = std::move(*discovered);
    }
    // Each pair refers to a configured URL and to the endpoint member it overrides. The second
    // half is a reference into `settings`, so assigning through it in the loop changes the
    // settings themselves even though the pairs are const.
    const std::pair<const std::optional<std::string>&, std::optional<std::string>&>
        explicit_urls[] = {
            {config.authorization_url, settings.endpoints.authorization},
            {config.token_url, settings.endpoints.token},
            {config.device_authorization_url, settings.endpoints.device_authorization},
            {config.userinfo_url, settings.endpoints.userinfo},
        };
    for (const auto& [given, endpoint] : explicit_urls) {
        auto url = substituted(given, context);
        if (!url) return std::unexpected(std::move(url.error()));
        // This must run after discovery, whose result replaces all endpoints at once. With an
        // issuer and only `token_url` given, the token endpoint is the configured one and the
        // other three stay as discovered.
        if (*url) endpoint = std::move(**url);
    }

    // A secret that is named but missing ends the resolution here, before a request could go out
    // without the client's authentication.
    if (config.client_secret_ref) {
        const auto secret = context.secrets.find(*config.client_secret_ref);
        if (secret == context.secrets.end()) {
            return std::unexpected(EngineError::auth(
                fmt::format("OAuth provider '{}' needs secret '{}' (client secret)", provider.name,
                            *config.client_secret_ref)));
        }
        settings.client_secret = secret->second;
    }
    // An explicit setting wins. Otherwise the default follows from the configuration: basic when a
    // client secret is named, none when it is not.
    settings.client_auth = config.client_auth.value_or(
        config.client_secret_ref ? schema::OAuthClientAuth::basic : schema::OAuthClientAuth::none);

    // Substituted directly rather than through substituted(), because an id that comes out empty
    // is kept and still sent.
    auto client_id = engine::substitute(config.client_id, context.environment.variables);
    if (!client_id) return std::unexpected(std::move(client_id.error()));
    settings.client_id = std::move(*client_id);
    // Scopes "openid" and "email" become "openid email". An empty list joins to empty text, which
    // leaves `scope` unset so that no blank field is sent. Scopes are taken literally, without
    // placeholder substitution.
    std::string scope = fmt::format("{}", fmt::join(config.scopes, " "));
    if (!scope.empty()) settings.scope = std::move(scope);
    auto audience = substituted(config.audience, context);
    if (!audience) return std::unexpected(std::move(audience.error()));
    settings.audience = std::move(*audience);
    for (const auto& [name, value] : config.extra_params) {
        auto filled = engine::substitute(value, context.environment.variables);
        if (!filled) return std::unexpected(std::move(filled.error()));
        settings.extra_params.emplace(name, std::move(*filled));
    }
    if (config.token_field) settings.token_field = *config.token_field;
    return settings;
}

std::expected<AuthOutcome, EngineError> OAuthAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    if (!provider.oauth) {
        return std::unexpected(EngineError::auth(
            fmt::format("OAuth provider '{}' has no `oauth` configuration (grant, clientId, "
                        "issuer/tokenUrl)",
                        provider.name)));
    }
    const schema::OAuthConfig& config = *provider.oauth;
    // Runs for every grant, so even a provider that ends up refused for want of a sign-in has had
    // its settings checked.
    auto settings = settle(provider, config, context);
    if (!settings) return std::unexpected(std::move(settings.error()));

    switch (config.grant) {
        case OAuthGrant::clientCredentials: {
            FormPairs form{{"grant_type", "client_credentials"}};
            push_common(form, *settings);
            return token_request(*settings, std::move(form), context.sender);
        }
        case OAuthGrant::refreshToken: {
            // A token left by an earlier reply goes before the configured one, since a server may
            // issue a new refresh token on use and stop accepting the old one.
            auto token = refresh_token_fallback(stored_refresh(provider.name, context.sender),
                                                config, context.secrets);
            if (!token) {
                return std::unexpected(EngineError::auth(fmt::format(
                    "OAuth provider '{}' uses the refresh_token grant but no refresh token is "
                    "available — set config.oauth.refreshTokenRef to a keychain entry holding one",
                    provider.name)));
            }
            return refresh_grant(*settings, *token, context.sender);
        }
        case OAuthGrant::authorizationCode:
        case OAuthGrant::deviceCode: {
            // Headless: only a token an earlier reply of this run left works.
            if (auto token = stored_refresh(provider.name, context.sender)) {
                // Only the remembered token counts for these grants; `refreshTokenRef` is not
                // consulted, unlike in the refresh-token case above.
                return refresh_grant(*settings, *token, context.sender);
            }
            return std::unexpected(EngineError::auth(fmt::format(
                "OAuth provider '{}' needs an interactive sign-in first — {}. Once signed in, the "
                "refresh token keeps this provider working without another prompt",
                provider.name, interactive_hint(config.grant))));
        }
    }
    // Each case above returns, so this is reached only by a grant value that none of them covers.
    return std::unexpected(EngineError::auth(
        fmt::format("OAuth provider '{}' has a grant this build does not know", provider.name)));
}

void push_common(FormPairs& form, const ResolvedOAuth& settings) {
    form.emplace_back("client_id", settings.client_id);
    if (settings.scope) form.emplace_back("scope", *settings.scope);
    if (settings.audience) form.emplace_back("audience", *settings.audience);
    for (const auto& [name, value] : settings.extra_params)
        form.emplace_back(name, value);
}

std::optional<std::string> refresh_token_fallback(std::optional<std::string> remembered,
                                                  const schema::OAuthConfig& config,
                                                  const SecretValues& secrets) {
    if (remembered) return remembered;
    if (!config.refresh_token_ref) return std::nullopt;
    const auto it = secrets.find(*config.refresh_token_ref);
    // A named secret that is missing gives no token instead of an error of its own; resolve() then
    // reports that no refresh token is available.
    if (it == secrets.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel::engine::auth::oauth
