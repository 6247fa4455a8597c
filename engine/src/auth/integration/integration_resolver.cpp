#include "auth/integration/integration_resolver.hpp"

#include <fmt/format.h>

#include <array>

#include "auth/clerk/clerk_sign_in.hpp"
#include "quorvel/engine/auth/fill_placeholders.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using Flow = std::expected<AuthOutcome, EngineError> (*)(const FlowInput&);

// The flow of each integration, in the order of AuthIntegration.
struct IntegrationTraits {
    schema::AuthIntegration integration;
    std::string_view label;  // how its messages name it
    Flow flow;
};
constexpr std::array<IntegrationTraits, 5> kIntegrations{{
    {schema::AuthIntegration::keycloak, "Keycloak", oauth2},
    {schema::AuthIntegration::clerk, "Clerk", clerk::sign_in},
    {schema::AuthIntegration::auth0, "Auth0", oauth2},
    {schema::AuthIntegration::firebase, "Firebase", firebase},
    {schema::AuthIntegration::supabase, "Supabase", supabase},
}};

const IntegrationTraits& traits_of(schema::AuthIntegration integration) {
    return kIntegrations[static_cast<std::size_t>(integration)];
}
static_assert([] {
    for (std::size_t i = 0; i < kIntegrations.size(); ++i)
        if (static_cast<std::size_t>(kIntegrations[i].integration) != i) return false;
    return true;
}());

}  // namespace

ResolvedConfig::ResolvedConfig(const schema::TextMap& config,
                               const schema::Environment& environment) {
    for (const auto& [key, value] : config)
        values_.emplace(key, fill_placeholders(value, environment.variables));
}

std::optional<std::string> ResolvedConfig::get(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::string ResolvedConfig::get_or(std::string_view key, std::string_view fallback) const {
    auto value = get(key);
    return value ? std::move(*value) : std::string(fallback);
}

IntegrationAuthResolver::IntegrationAuthResolver(protocol::http::PlainClient client,
                                                 Authenticator& authenticator)
    : client_(std::move(client)), authenticator_(authenticator) {}

std::expected<AuthOutcome, EngineError> IntegrationAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    if (!provider.integration) {
        return std::unexpected(EngineError::auth(
            fmt::format("integration provider '{}' has no `integration` set", provider.name)));
    }
    const auto& traits = traits_of(*provider.integration);
    const ResolvedConfig config(provider.config, context.environment);
    return traits.flow(FlowInput{client_, authenticator_, provider, config, context,
                                 *provider.integration, traits.label});
}

}  // namespace quorvel::engine::auth::integration
