/*
 * Obtains a Clerk session JWT by one of two routes. sign_in picks: with a chosen sender it runs
 * the user flow, otherwise a configured sessionId is turned into a token by one backend call. In
 * the user flow the ticket, the development-browser token, the cookie store and the authorization
 * header of the exchange feed later requests, so the calls must stay in their order. Both routes
 * end in session_outcome, which stamps the 20-second expiry. Failures return as auth errors,
 * except that a failed development-browser call just means going on without its token.
 */
#include "auth/clerk/clerk_sign_in.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "auth/failure_body.hpp"
#include "auth/oauth/token_reply.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::clerk {
namespace {

using protocol::http::PlainClient;
using protocol::http::PlainRequest;
using protocol::http::PlainResponse;

constexpr std::string_view kDefaultApiUrl = "https://api.clerk.com";
// A session token lives about a minute; Clerk's own clients renew it
// well before, and so does the cache.
constexpr std::chrono::seconds kSessionTokenLifetime{20};

EngineError failed(std::string message) {
    return EngineError::auth(std::move(message));
}

// Turns just a transport failure into an error. A refused status is passed back as a response,
// because user_session still reads a header from a refused exchange and json_field does its own
// status check.
[[nodiscard]] std::expected<PlainResponse, EngineError> post(
    const PlainClient& client, PlainRequest request, std::optional<Clock::time_point> deadline,
    std::string_view label) {
    request.method = "POST";
    auto response = client.send(request, deadline);
    if (!response)
        return std::unexpected(failed(fmt::format("Clerk {}: {}", label, response.error().text)));
    return std::move(*response);
}

// The expiry is counted from the moment the reply has been read, not taken from the JWT's own
// claims: a token read at 12:00:00 expires here at 12:00:20.
AuthOutcome session_outcome(std::string jwt) {
    AuthOutcome outcome;
    outcome.values.emplace("token", std::move(jwt));
    outcome.expiry = Clock::now() + kSessionTokenLifetime;
    return outcome;
}

// The session path: a token of an existing session from the backend API.
[[nodiscard]] std::expected<AuthOutcome, EngineError> session_token(
    const PlainClient& client, const std::string& api, const std::string& secret_key,
    const std::string& session_id, std::optional<Clock::time_point> deadline) {
    PlainRequest request{
        .method = "POST",
        .url = fmt::format("{}/v1/sessions/{}/tokens", api, path_segment(session_id)),
        .headers = {{"Authorization", "Bearer " + secret_key}}};
    auto response = client.send(request, deadline);
    if (!response) {
        return std::unexpected(
            failed(fmt::format("Clerk token request failed: {}", response.error().text)));
    }
    if (!response->success()) {
        return std::unexpected(
            failed(fmt::format("Clerk API returned {}: {}", oauth::status_text(*response),
                               failure_body_excerpt(response->body))));
    }
    auto reply = text::parse_json(response->body);
    // Invalid JSON and a missing `jwt` share one error. For a body that is not a JSON object,
    // member_names gives "", so the message then ends after the colon.
    auto jwt = reply ? oauth::string_member(*reply, "jwt") : std::nullopt;
    if (!jwt) {
        return std::unexpected(failed(
            fmt::format("Clerk: no `jwt` in token response: {}", member_names(response->body))));
    }
    return session_outcome(std::move(*jwt));
}

// The development-browser token, when the frontend API hands one out.
std::optional<std::string> dev_browser_token(const PlainClient& cookies,
                                             const std::string& frontend,
                                             std::optional<Clock::time_point> deadline) {
    auto response =
        cookies.send(PlainRequest{.method = "POST", .url = frontend + "/v1/dev_browser"}, deadline);
    // Nothing here is reported: a transport error, a refused status or an unreadable body yields
    // no token, and the sign-in goes on without the query parameter.
    if (!response || !response->success()) return std::nullopt;
    auto reply = text::parse_json(response->body);
    if (!reply || !reply->is_object()) return std::nullopt;
    // The first of these places that exists decides, even if it holds no string. {"jwt": "x"}
    // gives "x", while {"token": null, "jwt": "x"} gives nothing, because the search ends at
    // "/token".
    for (const char* pointer : {"/token", "/jwt", "/response/token", "/response/jwt"}) {
        const nlohmann::ordered_json::json_pointer at(pointer);
        if (!reply->contains(at)) continue;
        const auto& value = reply->at(at);
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    }
    return std::nullopt;
}

// Tells whether a header value can be sent back as a header: tab and 0x20 to 0x7E pass, so a line
// break, DEL or a UTF-8 byte such as 0xC3 refuses the whole text. The bytes are read as unsigned,
// since a signed char would make 0xC3 negative.
bool printable_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

// The nested member wins over the top-level one. If it is there but is not a string, the answer is
// nothing, with no second look at the top level.
std::optional<std::string> created_session_id(const nlohmann::ordered_json& reply) {
    const nlohmann::ordered_json::json_pointer nested("/response/created_session_id");
    if (reply.is_object() && reply.contains(nested)) {
        const auto& value = reply.at(nested);
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    }
    return oauth::string_member(reply, "created_session_id");
}

// The user flow: sign-in token, development browser, sign-in exchange,
// session token.
[[nodiscard]] std::expected<AuthOutcome, EngineError> user_session(
    const integration::FlowInput& input, const std::string& api, const std::string& frontend,
    const std::string& secret_key, const std::string& user_id,
    const std::optional<std::string>& jwt_template) {
    // This call goes through the shared client with the backend secret key. The later ones go to
    // the frontend API through a client of their own and do not carry that key.
    auto ticket_reply =
        post(input.client,
             PlainRequest{.url = api + "/v1/sign_in_tokens",
                          .headers = {{"Authorization", "Bearer " + secret_key},
                                      {"content-type", "application/json"}},
                          .body = text::compact_json(nlohmann::ordered_json{{"user_id", user_id}})},
             input.context.deadline, "sign-in token request");
    if (!ticket_reply) return std::unexpected(std::move(ticket_reply.error()));
    auto ticket = json_field(*ticket_reply, "token", "sign_in_tokens");
    if (!ticket) return std::unexpected(std::move(ticket.error()));
    // Noted as soon as it is read, before a later request can fail with an error text that might
    // hold it.
    input.authenticator.note_handed_out(*ticket);

    // Cookies of the frontend API live for this one sign-in.
    const PlainClient cookies(protocol::http::PlainClientOptions{.cookie_store = true});
    // Must come before the exchange and use the same client, so that cookies set by this reply are
    // sent along with the sign-in.
    const auto dev_token = dev_browser_token(cookies, frontend, input.context.deadline);
    if (dev_token) input.authenticator.note_handed_out(*dev_token);
    std::vector<std::pair<std::string, std::string>> dev_query;
    if (dev_token) dev_query.emplace_back("__clerk_db_jwt", *dev_token);

    auto exchanged =
        post(cookies,
             PlainRequest{
                 .url = protocol::http::append_query(frontend + "/v1/client/sign_ins", dev_query),
                 .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                 .body = protocol::http::form_body({{"strategy", "ticket"}, {"ticket", *ticket}})},
             input.context.deadline, "sign-in exchange request");
    if (!exchanged) return std::unexpected(std::move(exchanged.error()));
    std::optional<std::string> client_authorization;
    // Read before the status check, so that the value has been noted even when the exchange was
    // refused and its body goes into the error below.
    if (auto header = exchanged->header("authorization"); header && printable_ascii(*header)) {
        client_authorization = std::string(*header);
        input.authenticator.note_handed_out(*client_authorization);
    }
    if (!exchanged->success()) {
        return std::unexpected(
            failed(fmt::format("Clerk sign_ins returned {}: {}", oauth::status_text(*exchanged),
                               failure_body_excerpt(exchanged->body))));
    }
    auto reply = text::parse_json(exchanged->body);
    if (!reply)
        return std::unexpected(failed(fmt::format("Clerk sign_ins response: {}", reply.error())));
    const auto session_id = created_session_id(*reply);
    if (!session_id) {
        return std::unexpected(failed(
            fmt::format("Clerk sign_ins had no created_session_id: {}", member_names_of(*reply))));
    }

    // Copied from dev_query because the token call repeats the development-browser parameter and
    // may add a template, which the exchange did not have.
    auto query = dev_query;
    if (jwt_template) query.emplace_back("template", *jwt_template);
    PlainRequest token_request{
        .url = protocol::http::append_query(
            fmt::format("{}/v1/client/sessions/{}/tokens", frontend, path_segment(*session_id)),
            query)};
    // Without a usable header from the exchange, the request goes out with just what the cookie
    // store adds.
    if (client_authorization)
        token_request.headers.emplace_back("Authorization", *client_authorization);
    auto token_reply =
        post(cookies, std::move(token_request), input.context.deadline, "session token request");
    if (!token_reply) return std::unexpected(std::move(token_reply.error()));
    auto jwt = json_field(*token_reply, "jwt", "session token");
    if (!jwt) return std::unexpected(std::move(jwt.error()));
    return session_outcome(std::move(*jwt));
}

}  // namespace

// Works byte by byte, so a character outside ASCII becomes several escapes: "a/b" gives "a%2Fb"
// and "é" in UTF-8 gives "%C3%A9". The unsigned loop variable keeps such bytes at two hex digits.
std::string path_segment(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// The status is checked before parsing, so a refused call is reported with its status and excerpt
// even if its body is not JSON. After that, bad JSON and a missing member have errors of their
// own.
std::expected<std::string, EngineError> json_field(const PlainResponse& response,
                                                   std::string_view name, std::string_view label) {
    if (!response.success()) {
        return std::unexpected(
            failed(fmt::format("Clerk {} returned {}: {}", label, oauth::status_text(response),
                               failure_body_excerpt(response.body))));
    }
    auto reply = text::parse_json(response.body);
    if (!reply) return std::unexpected(failed(fmt::format("Clerk {}: {}", label, reply.error())));
    auto value = oauth::string_member(*reply, name);
    if (!value) {
        return std::unexpected(failed(fmt::format("Clerk {}: no `{}` in response: {}", label, name,
                                                  member_names_of(*reply))));
    }
    return std::move(*value);
}

std::expected<AuthOutcome, EngineError> sign_in(const integration::FlowInput& input) {
    const std::string& name = input.provider.name;
    // Paths are appended with a leading slash, so a base ending in "/" would otherwise give
    // "//v1".
    const std::string api(
        oauth::without_trailing_slashes(input.config.get_or("apiUrl", kDefaultApiUrl)));
    const std::string secret_ref = input.config.get_or("secretKeyRef", "CLERK_SECRET_KEY");
    // Checked before a route is chosen, because both send this secret to the backend API as the
    // bearer credential.
    const auto secret = input.context.secrets.find(secret_ref);
    if (secret == input.context.secrets.end()) {
        return std::unexpected(
            failed(fmt::format("provider '{}' needs secret '{}'", name, secret_ref)));
    }
    const auto jwt_template = input.config.get("template");

    // A sender id is taken to be a Clerk user id.
    const auto user_id = integration::chosen_sender_id(input.provider, input.config, input.context);
    // A chosen sender takes precedence: sessionId is looked at just when there is none, and with
    // neither the sign-in fails before a request is sent.
    if (!user_id) {
        if (auto session = input.config.get("sessionId")) {
            return session_token(input.client, api, secret->second, *session,
                                 input.context.deadline);
        }
        return std::unexpected(failed(
            fmt::format("Clerk provider '{}' has no senders — Fetch senders and add at least one "
                        "(or set config.sessionId)",
                        name)));
    }
    // Required from here on, since the session route above has already returned and does without
    // the frontend API.
    const auto frontend = input.config.get("frontendApi");
    if (!frontend) {
        return std::unexpected(failed(fmt::format(
            "Clerk provider '{}' needs config.frontendApi (from your Publishable Key)", name)));
    }
    return user_session(input, api, std::string(oauth::without_trailing_slashes(*frontend)),
                        secret->second, *user_id, jwt_template);
}

}  // namespace quorvel::engine::auth::clerk
