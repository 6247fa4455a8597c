// The refusals of an Engine made without a JavaScript runtime.

#include <fmt/format.h>

#include "quorvel/engine/script/script_runtime.hpp"

namespace quorvel::engine::script {
namespace {

std::unexpected<EngineError> cannot_run(std::string_view what) {
    return std::unexpected(EngineError::script(
        fmt::format("the {} cannot run: this engine was made without a JavaScript runtime", what)));
}

}  // namespace

std::expected<HookResult, EngineError> NoScriptRuntime::run_hook(const HookCall& call) {
    return cannot_run(fmt::format("{}-request script", call.label));
}

std::expected<ScriptNodeResult, EngineError> NoScriptRuntime::run_script_node(
    const ScriptNodeCall&) {
    // Its own text: the chain's tests and users already know it.
    return std::unexpected(
        EngineError::script("script node: no JavaScript runtime is available to run it"));
}

std::expected<std::string, EngineError> NoScriptRuntime::run_auth_script(
    const AuthScriptCall& call) {
    return cannot_run(fmt::format("auth script of provider '{}'", call.provider));
}

}  // namespace quorvel::engine::script
