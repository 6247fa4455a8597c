/*
 * Obtains a token with a single form POST whose URL and fields both come from the provider's
 * config. The URL is settled first, then the form grows step by step: grant, optional fields,
 * client secret, and a user's credentials for the password grant alone. Each step can end the flow
 * with an error before anything is sent.
 */
#include <fmt/format.h>

#include "auth/failure_body.hpp"
#include "auth/integration/integration_resolver.hpp"
#include "auth/oauth/token_reply.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using schema::AuthIntegration;

[[nodiscard]] std::expected<std::string, EngineError> token_url(const FlowInput& input) {
    // An explicit `tokenUrl` is used as it stands and wins over the derived URLs, so `baseUrl`,
    // `realm` and `domain` are not required beside it.
    if (auto url = input.config.get("tokenUrl")) return std::move(*url);
    const std::string& name = input.provider.name;
    if (input.integration == AuthIntegration::keycloak) {
        const auto base = input.config.get("baseUrl");
        if (!base) {
            return std::unexpected(
                EngineError::auth(fmt::format("provider '{}' needs config.baseUrl", name)));
        }
        const auto realm = input.config.get("realm");
        if (!realm) {
            return std::unexpected(
                EngineError::auth(fmt::format("provider '{}' needs config.realm", name)));
        }
        // With realm "demo" the path becomes /realms/demo/protocol/openid-connect/token, whether
        // or not `baseUrl` ends in a slash.
        return fmt::format("{}/realms/{}/protocol/openid-connect/token",
                           oauth::without_trailing_slashes(*base), *realm);
    }
    // Whatever is not Keycloak is treated as Auth0 here, which relies on the check at the start of
    // oauth2(). The domain is configured without a scheme, since https is put in front of it
    // below.
    const auto domain = input.config.get("domain");
    if (!domain) {
        return std::unexpected(EngineError::auth(fmt::format(
            "Auth0 provider '{}' needs config.domain (e.g. my-tenant.eu.auth0.com)", name)));
    }
    return fmt::format("https://{}/oauth/token", oauth::without_trailing_slashes(*domain));
}

}  // namespace

std::expected<AuthOutcome, EngineError> oauth2(const FlowInput& input) {
    if (input.integration != AuthIntegration::keycloak &&
        input.integration != AuthIntegration::auth0) {
        return std::unexpected(EngineError::auth(
            "internal error: entered unreachable code: oauth2() only handles keycloak/auth0"));
    }
    auto url = token_url(input);
    if (!url) return std::unexpected(std::move(url.error()));

    const std::string grant = input.config.get_or("grant", "client_credentials");
    oauth::FormPairs form{{"grant_type", grant}};
    // Config key on the left, form field on the right. A key that is unset or empty leaves its
    // field out of the form instead of sending it blank.
    static constexpr std::pair<std::string_view, std::string_view> kOptionalFields[] = {
        {"clientId", "client_id"}, {"scope", "scope"}, {"audience", "audience"}};
    for (const auto& [key, field] : kOptionalFields) {
        if (auto value = input.config.get(key)) form.emplace_back(field, std::move(*value));
    }
    const auto secret_ref = input.config.get("clientSecretRef");
    // Naming `clientSecretRef` makes the secret mandatory. Without it, "CLIENT_SECRET" is sent if
    // the run has such a secret, and otherwise the form carries no client_secret, as a public
    // client needs.
    if (secret_ref || input.context.secrets.contains("CLIENT_SECRET")) {
        const std::string ref = secret_ref.value_or("CLIENT_SECRET");
        const auto secret = input.context.secrets.find(ref);
        if (secret == input.context.secrets.end()) {
            return std::unexpected(EngineError::auth(
                fmt::format("provider '{}' needs secret '{}'", input.provider.name, ref)));
        }
        form.emplace_back("client_secret", secret->second);
    }
    // Other grants ignore the sender, so they need neither a declared sender nor a password
    // secret.
    if (grant == "password") {
        auto sender = sender_credentials(input.provider, input.config, input.context, input.label);
        if (!sender) return std::unexpected(std::move(sender.error()));
        form.emplace_back("username", std::move(sender->email));
        form.emplace_back("password", std::move(sender->password));
    }

    auto response = oauth::post_form(input.client, *url, form, input.context.deadline);
    if (!response) {
        return std::unexpected(
            EngineError::auth(fmt::format("token request failed: {}", response.error().text)));
    }
    if (!response->success()) {
        return std::unexpected(EngineError::auth(
            fmt::format("token endpoint returned {}: {}", oauth::status_text(*response),
                        failure_body_excerpt(response->body))));
    }
    return outcome_from_json(response->body, input.config.get_or("tokenField", "access_token"),
                             input.provider.name);
}

}  // namespace quorvel::engine::auth::integration
