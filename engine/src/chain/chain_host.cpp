#include "quorvel/engine/chain/chain_host.hpp"

#include "auth/reauthentication.hpp"

namespace quorvel::engine::chain {

std::expected<SendOutcome, EngineError> ChainHost::send_reauthenticating(
    std::string_view node_id, const schema::Request& request,
    const schema::Environment& environment, Deadline deadline) {
    // The host's three steps go in as callbacks. A repeated send uses the same deadline, so it
    // gets no fresh time budget. The first callback captures the arguments by reference and must
    // not be kept after this call.
    return auth::send_reauthenticating(
        [&] { return send(node_id, request, environment, deadline); },
        [this](const EngineResponse& response) { return should_reauthenticate(response); },
        [this](const auth::CredentialSource& credential) { return invalidate(credential); });
}

std::expected<script::ScriptNodeResult, EngineError> ChainHost::run_script_node(
    std::string_view script, const engine::VariableMap& variables, std::string_view output_var,
    Deadline deadline) {
    // A script node must never pass by doing nothing.
    return script::NoScriptRuntime().run_script_node({script, variables, output_var, deadline});
}

}  // namespace quorvel::engine::chain
