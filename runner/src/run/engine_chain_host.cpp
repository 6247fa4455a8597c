#include "run/engine_chain_host.hpp"

#include <algorithm>
#include <chrono>

#include "quorvel/engine/script_hooks.hpp"

namespace quorvel::runner::run {

namespace chain = engine::chain;

engine::SettingsLayerRefs EngineChainHost::layers_for(std::string_view node_id) const {
    // A node's own collection defaults are its layers; a node planned by
    // none falls back to the run's.
    if (const auto found = planned_.find(std::string(node_id)); found != planned_.end())
        return found->second.layers.refs();
    return contexts_.settings();
}

std::optional<std::uint64_t> EngineChainHost::bounded_timeout(const schema::Request& request,
                                                              std::string_view node_id,
                                                              chain::Deadline deadline) const {
    if (!deadline) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - chain::Clock::now());
    // A little past the deadline, so that the send ends after it and the
    // executor reports the chain's time-out rather than a transport error
    // (the HTTP client's timer may fire a millisecond early). Never 0, which
    // would mean "no time-out".
    constexpr std::int64_t kPastDeadlineMs = 10;
    const std::uint64_t left_ms =
        static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0) + kPastDeadlineMs);
    const std::uint64_t own =
        engine_.effective_settings(request.settings, layers_for(node_id), contexts_.refs())
            .timeout_ms.value;
    if (own != 0 && own <= left_ms) return std::nullopt;
    return left_ms;
}

std::expected<chain::HostResponse, engine::EngineError> EngineChainHost::send(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, chain::Deadline deadline) {
    // A send may not outlive the chain's time budget: when the budget ends
    // before the request's own time-out would, the request is sent with the
    // time left, so an in-flight request is abandoned when the budget is spent.
    std::optional<schema::Request> bounded;
    if (const auto timeout = bounded_timeout(request, node_id, deadline)) {
        bounded = request;
        if (!bounded->settings) bounded->settings.emplace();
        bounded->settings->timeout_ms = *timeout;
    }
    auto sent = engine_.send(bounded ? *bounded : request, environment, contexts_.refs(),
                             contexts_.route_matchers, layers_for(node_id));
    if (!sent) return std::unexpected(std::move(sent.error()));
    chain::HostResponse result{std::move(sent->response), std::nullopt};
    if (sent->source)
        result.credential = chain::CredentialUse{sent->source->provider, sent->source->sender};
    return result;
}

bool EngineChainHost::should_reauthenticate(const engine::EngineResponse& response) {
    return engine::engine::should_reauthenticate(response);
}

std::optional<chain::DroppedCredential> EngineChainHost::invalidate(
    const chain::CredentialUse& credential) {
    const auto dropped = engine_.authenticator().invalidate(credential.provider, credential.sender);
    if (!dropped) return std::nullopt;
    return chain::DroppedCredential{dropped->expires_in_ms, dropped->stored_ms_ago};
}

std::expected<void, engine::EngineError> EngineChainHost::run_post_script(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, engine::EngineResponse& response, chain::Deadline) {
    auto hooked = engine_.run_post_script(request, environment, contexts_.refs(),
                                          layers_for(node_id), std::move(response));
    if (!hooked) return std::unexpected(std::move(hooked.error()));
    response = std::move(*hooked);
    return {};
}

}  // namespace quorvel::runner::run
