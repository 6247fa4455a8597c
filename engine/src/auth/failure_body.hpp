#pragma once
// What an authentication error may show of a reply it did not accept. A
// token endpoint's reply can carry a credential even when the exchange
// failed, so error texts never quote a reply whole.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel::engine::auth {

inline constexpr std::size_t kFailureBodyBytes = 512;

// A failure reply's body for an error text: in a JSON reply, every member
// whose name holds "token", "secret", "password", "assertion" or "apikey"
// (ignoring case and "_"/"-") has its value replaced by "***"; in any reply,
// text shaped like a JSON Web Token becomes "***". The result is cut to 512
// bytes on a character boundary, "…" marking the cut.
std::string failure_body_excerpt(std::string_view body);

// The member names of a JSON object reply, comma-separated in their order,
// for errors about a successful reply (whose values are the credential).
// "" when the body is not a JSON object.
std::string member_names(std::string_view body);
// The same of a reply already read.
std::string member_names_of(const nlohmann::ordered_json& reply);

}  // namespace quorvel::engine::auth
