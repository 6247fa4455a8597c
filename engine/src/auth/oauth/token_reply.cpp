/*
 * Builds the POST requests sent to token endpoints and reads single facts out of the replies. Both
 * senders fill a PlainRequest and return the client's result unchanged, so callers must check the
 * status of a response themselves. The JSON readers answer a missing or mistyped member with
 * nullopt instead of throwing, which lets callers pass any parsed value, null included. No state
 * is kept between calls.
 */
#include "auth/oauth/token_reply.hpp"

#include <fmt/format.h>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth::oauth {

std::expected<protocol::http::PlainResponse, protocol::http::PlainClientError> post_form(
    const protocol::http::PlainClient& client, const std::string& url, const FormPairs& form,
    std::optional<Clock::time_point> deadline, protocol::http::HeaderPairs headers) {
    protocol::http::PlainRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    for (auto& header : headers)
        request.headers.push_back(std::move(header));
    request.body = protocol::http::form_body(form);
    return client.send(request, deadline);
}

std::expected<protocol::http::PlainResponse, protocol::http::PlainClientError> post_json(
    const protocol::http::PlainClient& client, const std::string& url,
    const nlohmann::ordered_json& body, std::optional<Clock::time_point> deadline,
    protocol::http::HeaderPairs headers) {
    protocol::http::PlainRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(headers);
    request.headers.emplace_back("content-type", "application/json");
    request.body = text::compact_json(body);
    return client.send(request, deadline);
}

std::optional<Clock::time_point> expiry_from_reply(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("expires_in");
    if (it == reply.end()) return std::nullopt;
    // A 3600 parsed from text is unsigned and ends here. A quoted "3600", 3600.5 and -1 match
    // neither this test nor the next.
    if (it->is_number_unsigned()) return expiry_from_seconds(it->get<std::uint64_t>());
    // Values built in code (and "-0") hold non-negative integers as signed.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return expiry_from_seconds(static_cast<std::uint64_t>(it->get<std::int64_t>()));
    }
    return std::nullopt;
}

std::optional<std::string> string_member(const nlohmann::ordered_json& value,
                                         std::string_view name) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(name);
    // Nothing is converted: a member holding the number 400 reads as absent.
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only the view is shortened, so the result points into the caller's text and must not outlive it.
// "realm//" gives "realm", and "//" gives an empty view.
std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

std::string status_text(const protocol::http::PlainResponse& response) {
    // HTTP/2 replies carry no reason phrase; this branch keeps a space from trailing the code.
    if (response.reason.empty()) return fmt::format("{}", response.status);
    return fmt::format("{} {}", response.status, response.reason);
}

}  // namespace quorvel::engine::auth::oauth
