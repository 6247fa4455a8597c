#pragma once
// Re-authentication after an answer: whether the answer says the provider
// credential placed on the request went stale, and the one re-send that
// follows. The Engine's send road and the chain hosts that have no Engine
// both take this one step, so the rule and the order of its events are
// written once:
//
//   send -> decide -> drop the cached credential -> send once more.
//
// Nothing is sent a third time. A request whose credential did not come
// from an auth provider, an answer the decision passes, and a credential
// that was no longer cached (someone else dropped it first) all end after
// the first send, with its answer as it is. A send that fails is the
// result, whichever send it was.

#include <concepts>
#include <expected>
#include <optional>
#include <type_traits>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/send_outcome.hpp"

namespace quorvel::engine::auth {

// Whether the answer says a provider credential is stale: 401; or 403 whose
// www-authenticate names error="invalid_token" (any case), or whose first
// 4096 bytes of body (cut back to a character boundary) name an expired- or
// invalid-token code.
bool should_reauthenticate(const EngineResponse& response);

// The three steps a re-sending caller supplies: one send of the request
// (settling its credential afresh each time), the decision on an answer,
// and the drop of a cached credential (none when nothing was cached).
template <class F>
concept ReauthSend = std::is_invocable_r_v<std::expected<SendOutcome, EngineError>, F&>;
template <class F>
concept StaleAnswer = std::is_invocable_r_v<bool, F&, const EngineResponse&>;
template <class F>
concept CredentialDrop =
    std::is_invocable_r_v<std::optional<Invalidation>, F&, const CredentialSource&>;

// Sends; when the answer came with a provider credential that `is_stale`
// finds stale, drops that credential and, only when one was dropped, sends
// once more. The second answer carries the ReauthNote: the first answer's
// provider and sender, the dropped entry's expiry and age, the first
// status, and whether the second status is below 400.
template <ReauthSend Send, StaleAnswer IsStale, CredentialDrop Drop>
[[nodiscard]] std::expected<SendOutcome, EngineError> send_reauthenticating(Send&& send,
                                                                            IsStale&& is_stale,
                                                                            Drop&& drop) {
    auto first = send();
    if (!first || !first->source || !is_stale(first->response)) return first;
    const CredentialSource& source = *first->source;
    const std::optional<Invalidation> dropped = drop(source);
    if (!dropped) return first;
    auto second = send();
    if (!second) return second;
    second->response.reauth =
        ReauthNote{source.provider,        source.sender,          dropped->expires_in_ms,
                   dropped->stored_ms_ago, first->response.status, second->response.status < 400};
    return second;
}

}  // namespace quorvel::engine::auth
