/*
 * Settles who a password sign-in acts as and which password goes with it. An id is chosen first,
 * then the declared senders are searched for that id; a match can replace both the address and the
 * name of the secret to read, while an id without a match still works as an address.
 */
#include <fmt/format.h>

#include <algorithm>

#include "auth/integration/integration_resolver.hpp"

namespace quorvel::engine::auth::integration {

std::optional<std::string> chosen_sender_id(const schema::AuthProvider& provider,
                                            const ResolvedConfig& config,
                                            const AuthContext& context) {
    // A sender the request names is an id, even an empty one: only its
    // absence falls through to the configuration and the declared senders.
    if (context.sender) return *context.sender;
    if (auto user_id = config.get("userId")) return user_id;
    if (!provider.senders.empty()) return provider.senders.front().id;
    return std::nullopt;
}

std::expected<SenderCredentials, EngineError> sender_credentials(
    const schema::AuthProvider& provider, const ResolvedConfig& config, const AuthContext& context,
    std::string_view label) {
    std::optional<std::string> id = chosen_sender_id(provider, config, context);
    // Reached only when the context names no sender, `userId` is unset and the provider declares
    // no senders.
    if (!id) id = config.get("email");
    if (!id) {
        return std::unexpected(EngineError::auth(fmt::format(
            "{} provider '{}' has no sender — add a sender (email + password) or set config.email",
            label, provider.name)));
    }
    const auto record = std::find_if(provider.senders.begin(), provider.senders.end(),
                                     [&](const schema::AuthSender& s) { return s.id == *id; });
    const schema::AuthSender* sender = record == provider.senders.end() ? nullptr : &*record;

    SenderCredentials out;
    out.email = *id;
    std::string password_ref = config.get_or("passwordRef", "PASSWORD");
    if (sender != nullptr) {
        // "email" is tried before "username" and the first one present wins. A sender with neither
        // keeps its id as the address.
        for (const char* name : {"email", "username"}) {
            if (const auto it = sender->vars.find(name); it != sender->vars.end()) {
                out.email = it->second;
                break;
            }
        }
        if (sender->secret_ref) password_ref = *sender->secret_ref;
    }
    // Exactly one name is looked up. With `passwordRef` "TEAM_PW" and a sender secretRef
    // "ALICE_PW", only "ALICE_PW" is tried, and its absence is an error rather than a step back to
    // "TEAM_PW".
    const auto password = context.secrets.find(password_ref);
    if (password == context.secrets.end()) {
        return std::unexpected(
            EngineError::auth(fmt::format("{} provider '{}' needs secret '{}' (password for {})",
                                          label, provider.name, password_ref, *id)));
    }
    out.password = password->second;
    return out;
}

}  // namespace quorvel::engine::auth::integration
