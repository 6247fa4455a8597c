#pragma once
// The token request of a `request` provider as it goes out: its variables,
// the copy with them filled in, and how long its exchange may take.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::auth::request {

// The sender a resolution acts for: the provider's sender of that id, else
// its first sender (an id the provider does not declare is no error here);
// null when it declares none.
const schema::AuthSender* chosen_sender(const schema::AuthProvider& provider,
                                        const std::optional<std::string>& sender_id);

// The variables of one token request, highest precedence first: `password`
// from the sender's secret, the sender's `vars`, `email`/`username`/`userId`
// (the sender's id), the environment, the secret values (which never replace
// a variable).
VariableMap token_request_variables(const schema::AuthProvider& provider,
                                    const AuthContext& context);

// A copy with the variables filled into the URL, the query and header
// values, the body's content and the gRPC message, and a relative protoPath
// joined to the workspace root. Names, method, file paths and every other
// record go out as written.
schema::Request prepare_token_request(const schema::Request& request, const VariableMap& variables,
                                      const std::filesystem::path& root);

// The time-out of one token exchange: the request's own (0: none), never
// more than the 120 s ceiling nor than the time left before the deadline
// (at least 1 ms, so an exchange at the deadline still fails as a time-out).
std::uint64_t exchange_timeout_ms(std::uint64_t own_ms, std::optional<Clock::time_point> deadline,
                                  Clock::time_point now);

}  // namespace quorvel::engine::auth::request
