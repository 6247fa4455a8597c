/*
 * Turns a provider of the integration kind into a credential by running the flow for its service.
 * resolve finds the label and flow through traits_of, fills the environment's variables into the
 * provider's config and hands the flow one FlowInput with what it needs. Keycloak and Auth0 share
 * the oauth2 flow, with the integration and label passed along to tell them apart. The flow's
 * result goes back unchanged.
 */
#include "auth/integration/integration_resolver.hpp"

#include <fmt/format.h>

#include "auth/clerk/clerk_sign_in.hpp"
#include "auth/fill_placeholders.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using Flow = std::expected<AuthOutcome, EngineError> (*)(const FlowInput&);

// What each integration is: how its messages name it and its flow.
struct IntegrationTraits {
    std::string_view label;
    Flow flow = nullptr;
};

constexpr IntegrationTraits traits_of(schema::AuthIntegration integration) {
    // Qualified: the enumerators share their names with the flows.
    using I = schema::AuthIntegration;
    switch (integration) {
        case I::keycloak:
            return {"Keycloak", oauth2};
        case I::clerk:
            return {"Clerk", clerk::sign_in};
        case I::auth0:
            return {"Auth0", oauth2};
        case I::firebase:
            return {"Firebase", firebase};
        case I::supabase:
            return {"Supabase", supabase};
    }
    // Reached for a value outside the cases above. The null flow must be tested before the call,
    // as resolve does, since calling it would be undefined.
    return {};
}

}  // namespace

ResolvedConfig::ResolvedConfig(const schema::TextMap& config,
                               const schema::Environment& environment) {
    // Values are filled and keys stay as written.
    for (const auto& [key, value] : config)
        values_.emplace(key, fill_placeholders(value, environment.variables));
}

std::optional<std::string> ResolvedConfig::get(std::string_view key) const {
    const auto it = values_.find(key);
    // An empty value counts as unset, even if filling made it so: "{{url}}" with an empty variable
    // `url` lets get_or return its fallback.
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
    const auto traits = traits_of(*provider.integration);
    if (!traits.flow) {
        return std::unexpected(EngineError::auth(
            fmt::format("integration provider '{}' has an unknown `integration`", provider.name)));
    }
    // Built anew on each call, so changed variables take effect at the next one. It is a local, so
    // a flow must not keep a reference to it after returning.
    const ResolvedConfig config(provider.config, context.environment);
    return traits.flow(FlowInput{client_, authenticator_, provider, config, context,
                                 *provider.integration, traits.label});
}

}  // namespace quorvel::engine::auth::integration
