#pragma once
// What OAuth token endpoints have in common, whoever calls them (the OAuth
// grants and the Keycloak and Auth0 sign-ins): the form POST and the reading
// of a reply's lifetime and status.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::oauth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// POSTs the pairs, form-encoded in list order, with that content type and
// the given headers after it, ended at the deadline when there is one (the
// send's own, which the credential is for). No redirect is followed: a 3xx comes back as a
// response the caller refuses like any other non-2xx.
[[nodiscard]] std::expected<protocol::http::PlainResponse, protocol::http::PlainClientError>
post_form(const protocol::http::PlainClient& client, const std::string& url, const FormPairs& form,
          std::optional<Clock::time_point> deadline, protocol::http::HeaderPairs headers = {});

// POSTs the compact text of a JSON value with the given headers, then
// "content-type: application/json"; the deadline as for post_form.
[[nodiscard]] std::expected<protocol::http::PlainResponse, protocol::http::PlainClientError>
post_json(const protocol::http::PlainClient& client, const std::string& url,
          const nlohmann::ordered_json& body, std::optional<Clock::time_point> deadline,
          protocol::http::HeaderPairs headers = {});

// The expiry a reply's "expires_in" gives: a JSON integer of zero or more
// is a lifetime in seconds (expiry_from_seconds); anything else, or none,
// gives no expiry.
std::optional<Clock::time_point> expiry_from_reply(const nlohmann::ordered_json& reply);

// The member of that name when the value is an object and the member a
// string.
std::optional<std::string> string_member(const nlohmann::ordered_json& value,
                                         std::string_view name);

// The text without every "/" at its end.
std::string_view without_trailing_slashes(std::string_view text);

// "401 Unauthorized", or the bare code when the status has no phrase.
std::string status_text(const protocol::http::PlainResponse& response);

}  // namespace quorvel::engine::auth::oauth
