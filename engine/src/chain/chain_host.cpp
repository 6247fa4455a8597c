#include "quorvel/engine/chain/chain_host.hpp"

namespace quorvel::engine::chain {

std::expected<SendOutcome, EngineError> ChainHost::send_reauthenticating(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, Deadline deadline) {
    auto first = send(node_id, request, environment, deadline);
    if (!first || !first->source || !should_reauthenticate(first->response)) return first;
    const auto dropped = invalidate(*first->source);
    if (!dropped) return first;
    auto second = send(node_id, request, environment, deadline);
    if (!second) return second;
    second->response.reauth =
        ReauthNote{first->source->provider, first->source->sender,  dropped->expires_in_ms,
                   dropped->stored_ms_ago,  first->response.status, second->response.status < 400};
    return second;
}

std::expected<script::ScriptNodeResult, EngineError> ChainHost::run_script_node(
    std::string_view script, const engine::VariableMap& variables, std::string_view output_var,
    Deadline deadline) {
    // A script node must never pass by doing nothing.
    return script::NoScriptRuntime().run_script_node({script, variables, output_var, deadline});
}

}  // namespace quorvel::engine::chain
