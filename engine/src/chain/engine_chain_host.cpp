/*
 * Lets a chain run act through one Engine: sends, post hooks, cookies, credential invalidation and
 * script nodes are forwarded to it. Calls that name a node first go through context_of, which asks
 * the ContextFor callable for that node's send context and keeps the latest one. That slot changes
 * without a lock, so calls on one host must not overlap.
 */
#include "quorvel/engine/chain/engine_chain_host.hpp"

#include "auth/reauthentication.hpp"

namespace quorvel::engine::chain {

EngineChainHost::EngineChainHost(Engine& engine, ContextFor context_for)
    : engine_(engine), context_for_(std::move(context_for)) {}

namespace {

// A node may have no context, yet a reference has to be returned; the static empty one stays alive
// after the call, where a local would dangle.
const EngineContextRefs& refs_of(const NodeSendContext& context) {
    static const EngineContextRefs kNone;
    return context.context ? *context.context : kNone;
}

}  // namespace

// One slot is enough when calls for a node follow one another: a send and then the post script for
// the same id build the context once. The reference holds only until a call with another id
// refills the slot.
const NodeSendContext& EngineChainHost::context_of(std::string_view node_id) {
    if (!context_ || context_node_ != node_id) {
        context_.emplace(context_for_(node_id));
        context_node_.assign(node_id);
    }
    return *context_;
}

std::expected<SendOutcome, EngineError> EngineChainHost::send(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, Deadline deadline) {
    const NodeSendContext& context = context_of(node_id);
    return engine_.send(request, environment, refs_of(context), context.route_matchers,
                        context.layers, deadline);
}

std::expected<SendOutcome, EngineError> EngineChainHost::send_reauthenticating(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, Deadline deadline) {
    const NodeSendContext& context = context_of(node_id);
    return engine_.send_reauthenticating(request, environment, refs_of(context),
                                         context.route_matchers, context.layers, deadline);
}

bool EngineChainHost::should_reauthenticate(const EngineResponse& response) {
    return auth::should_reauthenticate(response);
}

std::optional<auth::Invalidation> EngineChainHost::invalidate(
    const auth::CredentialSource& credential) {
    return engine_.authenticator().invalidate(credential.provider, credential.sender);
}

std::expected<void, EngineError> EngineChainHost::run_post_script(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, EngineResponse& response, Deadline deadline) {
    const NodeSendContext& context = context_of(node_id);
    // The response is given up to the engine here, so after a failure the caller's object may be
    // moved from and must not be read.
    auto hooked = engine_.run_post_script(request, environment, refs_of(context), context.layers,
                                          std::move(response), deadline);
    if (!hooked) return std::unexpected(std::move(hooked.error()));
    response = std::move(*hooked);
    return {};
}

std::vector<JarCookie> EngineChainHost::cookies() {
    return engine_.cookies();
}

bool EngineChainHost::strict_variables() {
    return engine_.strict_variables();
}

std::expected<script::ScriptNodeResult, EngineError> EngineChainHost::run_script_node(
    std::string_view script, const engine::VariableMap& variables, std::string_view output_var,
    Deadline deadline) {
    return engine_.script_runtime().run_script_node({script, variables, output_var, deadline});
}

}  // namespace quorvel::engine::chain
