/*
 * Chooses a request's credentials from three layers: the request's own auth, then the provider
 * rules matched against the URL's path, then the defaults. The first layer that decides supplies
 * the whole answer, and no field is filled in from a later one. An empty RequestAuth means no
 * auth, which to_ref turns into nullopt.
 */
#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::workspace::authrules {
namespace {

// Spelled this way exactly; other capitals name an ordinary provider.
constexpr std::string_view kNoCredential = "@none";

RequestAuth from_defaults(const schema::AuthRef* defaults) {
    if (defaults == nullptr) return {};
    if (!defaults->provider.empty()) {
        return {defaults->provider, defaults->sender, defaults->inject, std::nullopt};
    }
    return {std::nullopt, defaults->sender, defaults->inject, defaults->inline_};
}

}  // namespace

std::optional<schema::AuthRef> RequestAuth::to_ref() const {
    if (!provider && !inline_) return std::nullopt;
    return schema::AuthRef{provider.value_or(""), sender, inject, inline_};
}

RequestAuth resolve_request_auth(const schema::Request& request,
                                 const schema::ProviderAuth* provider_auth,
                                 const schema::AuthRef* defaults_auth) {
    // An own auth with neither a provider nor an inline credential decides nothing and falls
    // through to the rules, its sender and inject unused.
    if (const auto& own = request.auth) {
        if (own->provider == kNoCredential) return {};
        if (own->provider.empty() && own->inline_) {
            return {std::nullopt, std::nullopt, own->inject, own->inline_};
        }
        if (!own->provider.empty()) return {own->provider, own->sender, own->inject, std::nullopt};
    }
    const auto outcome = resolve_provider_auth(provider_auth, path_from_url(request.url));
    if (std::holds_alternative<NoAuth>(outcome)) return {};
    if (const auto* choice = std::get_if<ProviderChoice>(&outcome)) {
        return {choice->provider, choice->sender, std::nullopt, std::nullopt};
    }
    return from_defaults(defaults_auth);
}

ProviderRuleOutcome resolve_provider_auth(const schema::ProviderAuth* provider_auth,
                                          std::string_view path) {
    // Without a default provider the rules are not consulted at all, not even those that name a
    // provider themselves.
    if (provider_auth == nullptr || provider_auth->provider.empty()) return NoDecision{};
    for (const auto& rule : provider_auth->rules) {
        if (rule.match.empty()) continue;
        const auto re = glob_to_regex(rule.match);
        if (!re || !re2::RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *re)) {
            continue;
        }
        if (rule.none.value_or(false)) return NoAuth{};
        std::string provider =
            rule.provider && !rule.provider->empty() ? *rule.provider : provider_auth->provider;
        std::optional<std::string> sender = rule.sender;
        // The default sender belongs to the default provider: a rule that switches to another
        // provider without giving a sender leaves it unset.
        if (!sender && provider == provider_auth->provider) sender = provider_auth->default_sender;
        return ProviderChoice{std::move(provider), std::move(sender)};
    }
    return ProviderChoice{provider_auth->provider, provider_auth->default_sender};
}

}  // namespace quorvel::workspace::authrules
