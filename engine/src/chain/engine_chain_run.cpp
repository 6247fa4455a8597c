/*
 * Starts a chain run on an Engine by wrapping it in a host that lives on the stack for the length
 * of the call, packing the settings into options and delegating to the chain runner. The second
 * overload serves callers with one context for all nodes and forwards to the first.
 */
#include "quorvel/engine/chain/engine_chain_run.hpp"

namespace quorvel::engine {

std::expected<chain::ChainRun, chain::ChainRunError> run_chain(
    Engine& engine, const schema::Chain& chain, const chain::RequestMap& requests,
    const schema::Environment& environment, chain::EngineChainHost::ContextFor contexts,
    std::optional<std::string> target, chain::ChainObserver observer, std::uint64_t pause_ms) {
    chain::EngineChainHost host(engine, std::move(contexts));
    chain::ChainRunOptions options;
    options.target = std::move(target);
    options.observer = std::move(observer);
    options.pause_ms = pause_ms;
    return chain::run_chain(host, chain, requests, environment, std::move(options));
}

std::expected<chain::ChainRun, chain::ChainRunError> run_chain(
    Engine& engine, const schema::Chain& chain, const chain::RequestMap& requests,
    const schema::Environment& environment, const chain::NodeSendContext& contexts,
    std::optional<std::string> target, chain::ChainObserver observer, std::uint64_t pause_ms) {
    // The lambda ignores the node id and returns a copy of `contexts`, which it holds by
    // reference, so the caller's object must last until the run returns.
    return run_chain(
        engine, chain, requests, environment, [&contexts](std::string_view) { return contexts; },
        std::move(target), std::move(observer), pause_ms);
}

}  // namespace quorvel::engine
