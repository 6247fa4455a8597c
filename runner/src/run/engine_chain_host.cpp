#include "run/engine_chain_host.hpp"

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

std::expected<chain::HostResponse, engine::EngineError> EngineChainHost::send(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, chain::Deadline) {
    // The executor turns a send that ran past the chain's budget into the
    // chain's time-out; the request's own time-out bounds each send.
    auto sent = engine_.send(request, environment, contexts_.refs(), contexts_.route_matchers,
                             layers_for(node_id));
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
