/*
 * Prepares a provider's token request for sending. The chosen sender feeds the variable map, the
 * map is filled into a copy of the saved request, and a separate calculation bounds how long the
 * exchange may run. The functions keep no state and leave their inputs unchanged.
 */
#include "auth/request/token_request.hpp"

#include <algorithm>

#include "auth/fill_placeholders.hpp"
#include "quorvel/engine/base/time_left.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::auth::request {

// The pointer refers into the provider's own list, so the provider must outlive it and the list
// must not change meanwhile.
const schema::AuthSender* chosen_sender(const schema::AuthProvider& provider,
                                        const std::optional<std::string>& sender_id) {
    if (provider.senders.empty()) return nullptr;
    if (sender_id) {
        for (const auto& sender : provider.senders) {
            if (sender.id == *sender_id) return &sender;
        }
    }
    return &provider.senders.front();
}

VariableMap token_request_variables(const schema::AuthProvider& provider,
                                    const AuthContext& context) {
    // Built from low to high precedence: each insert_or_assign below replaces what came before, so
    // the order of these steps is the precedence.
    VariableMap variables = context.environment.variables;
    if (const auto* sender = chosen_sender(provider, context.sender)) {
        for (const char* name : {"email", "username", "userId"})
            variables.insert_or_assign(name, sender->id);
        for (const auto& [name, value] : sender->vars)
            variables.insert_or_assign(name, value);
        // A reference to a secret that is not in the context leaves any earlier "password" value
        // standing.
        if (sender->secret_ref) {
            if (const auto it = context.secrets.find(*sender->secret_ref);
                it != context.secrets.end()) {
                variables.insert_or_assign("password", it->second);
            }
        }
    }
    for (const auto& [name, value] : context.secrets)
        variables.emplace(name, value);  // never over a variable
    return variables;
}

schema::Request prepare_token_request(const schema::Request& request, const VariableMap& variables,
                                      const std::filesystem::path& root) {
    schema::Request copy = request;
    const auto fill = [&](std::string& text) { text = fill_placeholders(text, variables); };
    fill(copy.url);
    for (auto& [name, value] : copy.query)
        fill(value);
    for (auto& [name, value] : copy.headers)
        fill(value);
    if (copy.body) fill(copy.body->content);
    // The proto path gets no placeholder filling. An empty one is left alone, since joining it
    // would turn it into the root directory itself.
    if (copy.grpc) {
        if (copy.grpc->message) fill(*copy.grpc->message);
        if (auto& proto = copy.grpc->proto_path;
            proto && !proto->empty() && std::filesystem::path(*proto).is_relative())
            proto = text::decode_utf8_lossy((root / *proto).native());
    }
    return copy;
}

std::uint64_t exchange_timeout_ms(std::uint64_t own_ms, std::optional<Clock::time_point> deadline,
                                  Clock::time_point now) {
    const auto ceiling = protocol::http::PlainClientOptions{}.total_timeout;
    std::uint64_t limit = static_cast<std::uint64_t>(ceiling.count());
    // Zero means no limit of its own and must skip the min, which would otherwise return 0. With a
    // 120000 ms ceiling, an own limit of 200000 gives 120000, and one of 30000 with 5000 ms left
    // gives 5000.
    if (own_ms != 0) limit = std::min(limit, own_ms);
    if (deadline) limit = std::min(limit, ms_left(*deadline, now));
    return limit;
}

}  // namespace quorvel::engine::auth::request
