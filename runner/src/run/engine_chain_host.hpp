#pragma once
// The chain executor's view of the Engine for one run: each node's request
// is sent with the settings layers it was planned with, and the run's send
// contexts.

#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/engine.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/plan/engine_contexts.hpp"

namespace quorvel::runner::run {

class EngineChainHost final : public engine::chain::ChainHost {
  public:
    // Everything is borrowed and must outlive the host.
    EngineChainHost(engine::Engine& engine, const workspace::chain::PlannedRequests& planned,
                    const workspace::plan::EngineContexts& contexts)
        : engine_(engine), planned_(planned), contexts_(contexts) {}

    std::expected<engine::chain::HostResponse, engine::EngineError> send(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, engine::chain::Deadline deadline) override;
    bool should_reauthenticate(const engine::EngineResponse& response) override;
    std::optional<engine::chain::DroppedCredential> invalidate(
        const engine::chain::CredentialUse& credential) override;
    std::expected<void, engine::EngineError> run_post_script(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, engine::EngineResponse& response,
        engine::chain::Deadline deadline) override;
    std::vector<engine::JarCookie> cookies() override { return engine_.cookies(); }
    bool strict_variables() override { return engine_.strict_variables(); }

  private:
    engine::SettingsLayerRefs layers_for(std::string_view node_id) const;

    engine::Engine& engine_;
    const workspace::chain::PlannedRequests& planned_;
    const workspace::plan::EngineContexts& contexts_;
};

}  // namespace quorvel::runner::run
