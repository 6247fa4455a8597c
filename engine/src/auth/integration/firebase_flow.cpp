/*
 * Signs a user in to Firebase and returns the token from the reply with an expiry. The request
 * takes one of two forms: a service-account custom token made for the chosen sender, or the
 * sender's email and password. custom_token_chosen decides between them and also vouches for the
 * values that the first branch uses unchecked. From the POST on, both forms share one path, which
 * parses the JSON, takes the token member and derives the expiry through lifetime_of.
 */
#include <fmt/format.h>

#include <algorithm>

#include "auth/failure_body.hpp"
#include "auth/integration/integration_resolver.hpp"
#include "auth/oauth/token_reply.hpp"
#include "auth/service_account/service_account.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::auth::integration {
namespace {

constexpr std::string_view kIdentityToolkit = "https://identitytoolkit.googleapis.com";
constexpr std::uint64_t kDefaultLifetime = 3600;

// "expiresIn" is a decimal text ("3600", "+60"); anything else means the
// service's usual hour.
std::uint64_t lifetime_of(const nlohmann::ordered_json& reply) {
    auto text = oauth::string_member(reply, "expiresIn");
    if (!text) return kDefaultLifetime;
    // Overflow is refused, so a number too large to hold falls back to 3600 like any other
    // unusable text, while "120" gives 120.
    return text::parse_unsigned_decimal(*text, text::Overflow::refuse).value_or(kDefaultLifetime);
}

// Whether the sign-in is by a service-account custom token: one is
// configured and present, there is a sender to make it for, and that sender
// has no password of its own.
bool custom_token_chosen(const FlowInput& input) {
    const auto account_ref = input.config.get("serviceAccountRef");
    // A configured reference whose secret is absent is not an error here; the sign-in turns to
    // email and password instead.
    if (!account_ref || !input.context.secrets.contains(*account_ref)) return false;
    const auto id = chosen_sender_id(input.provider, input.config, input.context);
    if (!id) return false;
    const auto& senders = input.provider.senders;
    const auto record = std::find_if(senders.begin(), senders.end(),
                                     [&](const schema::AuthSender& s) { return s.id == *id; });
    // A chosen id without a record among the senders has no known password, so it also takes the
    // custom token. A record with a secret_ref takes the password route.
    return record == senders.end() || !record->secret_ref;
}

}  // namespace

std::expected<AuthOutcome, EngineError> firebase(const FlowInput& input) {
    const std::string& name = input.provider.name;
    const auto api_key = input.config.get("apiKey");
    if (!api_key) {
        return std::unexpected(
            EngineError::auth(fmt::format("Firebase provider '{}' needs config.apiKey", name)));
    }
    const std::string origin(
        oauth::without_trailing_slashes(input.config.get_or("baseUrl", kIdentityToolkit)));
    std::string url;
    nlohmann::ordered_json body;
    if (custom_token_chosen(input)) {
        // The at() here and the dereferences in this branch rely on custom_token_chosen: the
        // reference is set, its secret exists and a sender is chosen. If that check were loosened,
        // at() could throw and an empty optional be dereferenced.
        auto account = service_account::ServiceAccount::parse(
            input.context.secrets.at(*input.config.get("serviceAccountRef")));
        if (!account) return std::unexpected(std::move(account.error()));
        auto custom = service_account::custom_token(
            *account, *chosen_sender_id(input.provider, input.config, input.context));
        if (!custom) return std::unexpected(std::move(custom.error()));
        // The custom token is a credential for an hour: keep it out of reports.
        input.authenticator.note_handed_out(*custom);
        // Encoded because the key sits in the query, where a bare "&" in it would start another
        // parameter.
        url = fmt::format("{}/v1/accounts:signInWithCustomToken?key={}", origin,
                          protocol::http::form_encode(*api_key));
        // Moves the custom token into the body, so it has to be noted before this line.
        body = {{"token", std::move(*custom)}, {"returnSecureToken", true}};
    } else {
        auto sender = sender_credentials(input.provider, input.config, input.context, input.label);
        if (!sender) return std::unexpected(std::move(sender.error()));
        url = fmt::format("{}/v1/accounts:signInWithPassword?key={}", origin,
                          protocol::http::form_encode(*api_key));
        body = {
            {"email", sender->email}, {"password", sender->password}, {"returnSecureToken", true}};
    }
    auto response = post_json_sign_in(input, url, body);
    if (!response) return std::unexpected(std::move(response.error()));
    auto reply = text::parse_json(response->body);
    if (!reply) {
        return std::unexpected(
            EngineError::auth(fmt::format("Firebase response wasn't JSON: {}", reply.error())));
    }
    // The setting can name another top-level member of the reply; unset or empty, it means
    // "idToken".
    auto token = oauth::string_member(*reply, input.config.get_or("tokenField", "idToken"));
    if (!token) {
        return std::unexpected(
            EngineError::auth("Firebase: no idToken in response: " + member_names_of(*reply)));
    }
    AuthOutcome outcome;
    outcome.values.emplace("token", std::move(*token));
    outcome.expiry = expiry_from_seconds(lifetime_of(*reply));
    return outcome;
}

}  // namespace quorvel::engine::auth::integration
