#pragma once
// Running a chain on the Engine: the chain host is built over the engine for
// the one run, so request nodes go down the Engine's send road, share its
// cookie jar and credential cache, and follow its strict-variables setting.
//
// Each request node is sent with the contexts `contexts` gives for its id
// (its own collection's settings layers, say); a chain whose nodes all send
// with one set of contexts passes that set. Everything borrowed must outlive
// the call; the observer is the run's and is released when it ends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_host.hpp"
#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine {

[[nodiscard]] std::expected<chain::ChainRun, chain::ChainRunError> run_chain(
    Engine& engine, const schema::Chain& chain, const chain::RequestMap& requests,
    const schema::Environment& environment, chain::EngineChainHost::ContextFor contexts,
    std::optional<std::string> target = std::nullopt, chain::ChainObserver observer = nullptr,
    std::uint64_t pause_ms = 0);

[[nodiscard]] std::expected<chain::ChainRun, chain::ChainRunError> run_chain(
    Engine& engine, const schema::Chain& chain, const chain::RequestMap& requests,
    const schema::Environment& environment, const chain::NodeSendContext& contexts,
    std::optional<std::string> target = std::nullopt, chain::ChainObserver observer = nullptr,
    std::uint64_t pause_ms = 0);

}  // namespace quorvel::engine
