/*
 * Signs a sender in with e-mail and password and returns the token from the reply. The project
 * URL, the key and the credentials are all settled before the request is built, so an incomplete
 * configuration fails without any network traffic.
 */
#include <fmt/format.h>

#include "auth/integration/integration_resolver.hpp"
#include "auth/oauth/token_reply.hpp"

namespace quorvel::engine::auth::integration {

std::expected<AuthOutcome, EngineError> supabase(const FlowInput& input) {
    const std::string& name = input.provider.name;
    const auto project = input.config.get("projectUrl");
    if (!project) {
        return std::unexpected(
            EngineError::auth(fmt::format("Supabase provider '{}' needs config.projectUrl (e.g. "
                                          "https://<project-ref>.supabase.co)",
                                          name)));
    }
    const auto anon_key = input.config.get("anonKey");
    if (!anon_key) {
        return std::unexpected(
            EngineError::auth(fmt::format("Supabase provider '{}' needs config.anonKey", name)));
    }
    auto sender = sender_credentials(input.provider, input.config, input.context, input.label);
    if (!sender) return std::unexpected(std::move(sender.error()));

    // Trailing slashes are dropped from the project URL because the path added here begins with
    // its own.
    const std::string url = fmt::format("{}/auth/v1/token?grant_type=password",
                                        oauth::without_trailing_slashes(*project));
    auto response = post_json_sign_in(
        input, url,
        nlohmann::ordered_json{{"email", sender->email}, {"password", sender->password}},
        {{"apikey", *anon_key}});
    if (!response) return std::unexpected(std::move(response.error()));
    // `tokenField` picks another member of the reply as the credential; unset or empty, it means
    // "access_token".
    return outcome_from_json(response->body, input.config.get_or("tokenField", "access_token"),
                             name);
}

}  // namespace quorvel::engine::auth::integration
