#include "quorvel/engine/chain/chain_host.hpp"

namespace quorvel::engine::chain {

std::expected<ScriptNodeResult, EngineError> ChainHost::run_script_node(std::string_view,
                                                                        const engine::VariableMap&,
                                                                        std::string_view,
                                                                        Deadline) {
    // A script node must never pass by doing nothing.
    return std::unexpected(EngineError::script(std::string(kScriptingUnavailable)));
}

}  // namespace quorvel::engine::chain
