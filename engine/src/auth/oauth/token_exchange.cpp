/*
 * Sends an OAuth form to the token endpoint and turns the reply into an AuthOutcome or an
 * EngineError. token_request adds the client's credentials, posts the form, sorts the reply by
 * status and shape, and hands a good one to outcome_from_token_response. Once that succeeds,
 * remember_refresh stores a new refresh token under provider and sender, where stored_refresh
 * finds it. refresh_grant takes the same path with a refresh token and erases the stored entry
 * when the request fails. The stored tokens are read and written under refresh_mutex_.
 */
#include <fmt/format.h>

#include "auth/failure_body.hpp"
#include "auth/oauth/oauth_resolver.hpp"
#include "codec/base64.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::oauth {
namespace {

// How a 2xx reply that is no JSON shows in an error: its size and type, not
// its text, which may be the credential in another encoding.
std::string unparsed_reply(const protocol::http::PlainResponse& response) {
    // A body that parses gets here only as the JSON literal null, because token_request treats
    // that value and an unparsable body alike. Naming it gives no credential away.
    if (text::parse_json(response.body)) return "null";
    const auto type = response.header("content-type");
    return fmt::format("({} bytes{}{}, not shown)", response.body.size(), type ? " of " : "",
                       type ? *type : std::string_view());
}

}  // namespace

std::expected<AuthOutcome, EngineError> OAuthAuthResolver::token_request(
    const ResolvedOAuth& settings, FormPairs form, const std::optional<std::string>& sender) {
    if (!settings.endpoints.token) {
        return std::unexpected(EngineError::auth(fmt::format(
            "OAuth provider '{}' has no token endpoint — set config.oauth.issuer for discovery, or "
            "config.oauth.tokenUrl explicitly",
            settings.provider)));
    }
    const std::string& url = *settings.endpoints.token;
    protocol::http::HeaderPairs headers;
    switch (settings.client_auth) {
        case schema::OAuthClientAuth::basic: {
            // Id and secret are joined by a colon before encoding: "app" and "s3" give "app:s3",
            // sent as YXBwOnMz. Without a secret the colon stays, so "app" alone is sent as
            // YXBwOg==.
            std::string basic = codec::base64_encode(settings.client_id + ":" +
                                                     settings.client_secret.value_or(""));
            // Another spelling of the client secret: a token endpoint that
            // fails may echo it in the text its error shows.
            if (settings.client_secret) authenticator_.note_handed_out(basic);
            headers.emplace_back("Authorization", "Basic " + basic);
            break;
        }
        case schema::OAuthClientAuth::post:
            // The form is a by-value parameter, so the secret goes into this call's own pairs.
            if (settings.client_secret) form.emplace_back("client_secret", *settings.client_secret);
            break;
        case schema::OAuthClientAuth::none:
            break;
    }
    auto response = post_form(client_, url, form, settings.deadline, std::move(headers));
    if (!response) {
        return std::unexpected(
            EngineError::auth(fmt::format("OAuth provider '{}': {} request to {} failed: {}",
                                          settings.provider, "token", url, response.error().text)));
    }
    auto parsed = text::parse_json(response->body);
    // An unparsable body becomes a JSON null, so the code below has one value to read in both
    // cases. string_member finds nothing in a null, which lets the error branch work on an HTML
    // page too.
    const nlohmann::ordered_json reply = parsed ? std::move(*parsed) : nlohmann::ordered_json();
    // The status is judged before the shape: a 502 with an HTML body is reported as a 502 with an
    // excerpt of that body, not as a reply that was not JSON.
    if (!response->success()) {
        const auto error = string_member(reply, "error");
        const auto description = string_member(reply, "error_description");
        return std::unexpected(EngineError::auth(
            fmt::format("OAuth provider '{}': {} endpoint returned {} {}: {}", settings.provider,
                        "token", status_text(*response), failure_body_excerpt(error.value_or("")),
                        failure_body_excerpt(description ? *description : response->body))));
    }
    if (reply.is_null()) {
        return std::unexpected(
            EngineError::auth(fmt::format("OAuth provider '{}': the {} endpoint's response was "
                                          "not JSON: {}",
                                          settings.provider, "token", unparsed_reply(*response))));
    }
    auto outcome = outcome_from_token_response(reply, settings.token_field, settings.provider);
    if (!outcome) return outcome;
    // Comes after the outcome check, so a reply that lacks the expected token field stores no
    // refresh token.
    remember_refresh(settings.provider, sender, reply);
    return outcome;
}

std::expected<AuthOutcome, EngineError> OAuthAuthResolver::refresh_grant(
    const ResolvedOAuth& settings, const std::string& refresh_token,
    const std::optional<std::string>& sender) {
    FormPairs form{{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
    push_common(form, settings);
    auto outcome = token_request(settings, std::move(form), sender);
    // token_request locks refresh_mutex_ itself when it remembers a new token, so the mutex is
    // taken here only after that call has returned. Holding it across the call would lock it twice
    // on one thread and make other lookups wait for the network.
    if (!outcome) {
        // A refused refresh token is spent: the next resolution falls back
        // to the configured one instead of retrying it.
        std::lock_guard guard(refresh_mutex_);
        refresh_tokens_.erase(cache_key(settings.provider, sender));
    }
    return outcome;
}

std::optional<std::string> OAuthAuthResolver::stored_refresh(
    std::string_view provider, const std::optional<std::string>& sender) const {
    std::lock_guard guard(refresh_mutex_);
    const auto it = refresh_tokens_.find(cache_key(provider, sender));
    if (it == refresh_tokens_.end()) return std::nullopt;
    // The copy is made while the lock is held, so a later erase or replacement can't change what
    // the caller got.
    return it->second;
}

void OAuthAuthResolver::remember_refresh(std::string_view provider,
                                         const std::optional<std::string>& sender,
                                         const nlohmann::ordered_json& reply) {
    auto token = string_member(reply, "refresh_token");
    // A server may leave the refresh token out when the old one stays valid, so an entry already
    // stored is kept.
    if (!token) return;
    authenticator_.note_handed_out(*token);
    std::lock_guard guard(refresh_mutex_);
    refresh_tokens_.insert_or_assign(cache_key(provider, sender), std::move(*token));
}

std::expected<AuthOutcome, EngineError> outcome_from_token_response(
    const nlohmann::ordered_json& reply, std::string_view token_field, std::string_view provider) {
    auto token = string_member(reply, token_field);
    if (!token) {
        return std::unexpected(
            EngineError::auth(fmt::format("OAuth provider '{}': no `{}` in the token response "
                                          "(fields: {})",
                                          provider, token_field, member_names_of(reply))));
    }
    AuthOutcome outcome;
    // The credential is filed under "token" whatever field it came from, so a template with
    // {{token}} works for each token_field. With token_field "id_token" and a reply of
    // {"id_token":"abc"}, both "token" and "idToken" hold "abc".
    outcome.values.emplace("token", std::move(*token));
    if (auto id_token = string_member(reply, "id_token")) {
        outcome.values.emplace("idToken", std::move(*id_token));
    }
    if (auto type = string_member(reply, "token_type")) {
        outcome.values.emplace("tokenType", std::move(*type));
    }
    outcome.expiry = expiry_from_reply(reply);
    return outcome;
}

}  // namespace quorvel::engine::auth::oauth
