#pragma once
// The chain host over the Engine: sends go down the Engine's send road with
// each node's own contexts, the chain's deadline bounds every send (the
// Engine lowers its time-out to the time left), re-authentication uses
// the Engine's Authenticator, and the jar and strict flag are the Engine's.
// Script nodes run on the Engine's script runtime.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine::chain {

// What one node's send borrows; every view must outlive the run.
struct NodeSendContext {
    // Borrowed rather than copied, as each node asks for its contexts; null
    // for none at all (no providers, no secrets, no root).
    const EngineContextRefs* context = nullptr;
    SettingsLayerRefs layers;
    std::span<const schema::RouteMatcher> route_matchers;
};

class EngineChainHost : public ChainHost {
  public:
    using ContextFor = std::function<NodeSendContext(std::string_view node_id)>;

    // The engine must outlive the host; `context_for` gives each request
    // node's contexts (the same for every node when the chain has one set).
    EngineChainHost(Engine& engine, ContextFor context_for);

    [[nodiscard]] std::expected<SendOutcome, EngineError> send(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, Deadline deadline) override;
    [[nodiscard]] std::expected<SendOutcome, EngineError> send_reauthenticating(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, Deadline deadline) override;
    bool should_reauthenticate(const EngineResponse& response) override;
    std::optional<auth::Invalidation> invalidate(const auth::CredentialSource& credential) override;
    [[nodiscard]] std::expected<void, EngineError> run_post_script(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, EngineResponse& response,
        Deadline deadline) override;
    std::vector<JarCookie> cookies() override;
    bool strict_variables() override;
    [[nodiscard]] std::expected<script::ScriptNodeResult, EngineError> run_script_node(
        std::string_view script, const engine::VariableMap& variables, std::string_view output_var,
        Deadline deadline) override;

  private:
    // The node's contexts, asked for once while one node sends and runs its
    // hook rather than at each step.
    const NodeSendContext& context_of(std::string_view node_id);

    Engine& engine_;
    ContextFor context_for_;
    std::string context_node_;
    std::optional<NodeSendContext> context_;
};

}  // namespace quorvel::engine::chain
