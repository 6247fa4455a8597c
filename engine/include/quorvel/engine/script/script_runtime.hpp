#pragma once
// The one interface through which the engine runs user JavaScript: the
// pre- and post-request hooks, chain script nodes and auth scripts. The
// Engine holds one runtime, installed at set-up (the runner installs the
// JavaScript one, js_script_runtime.hpp); an Engine without one keeps
// NoScriptRuntime, which refuses every script with a Script error, so a
// script is never skipped silently.

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/auth_provider.hpp"

namespace quorvel::engine::script {

// When a script must have given up; none without a time budget.
using ScriptDeadline = std::optional<std::chrono::steady_clock::time_point>;

// One hook run: label "pre" or "post", the script, the request and response
// views (absent when there is none), the variables (given both as the
// variables and as the environment), the run's secret values (absent when
// the run has none) and the caller's deadline.
struct HookCall {
    std::string_view label;
    std::string_view script;
    const std::optional<std::string>& request_view;
    const std::optional<std::string>& response_view;
    const VariableMap& variables;
    const SecretValues* secrets;
    ScriptDeadline deadline = std::nullopt;
};

// What one hook run gave back.
struct HookResult {
    std::vector<std::string> logs;  // the hook's log lines, in order
    VariableMap set_vars;           // the variables it set
};

// One script node run: its program, the chain variables, where a
// non-object output is stored, and the chain's deadline.
struct ScriptNodeCall {
    std::string_view script;
    const VariableMap& variables;
    std::string_view output_var;
    ScriptDeadline deadline;
};

// A script node's answer: the variables it set (its output's members
// included) and its log lines.
struct ScriptNodeResult {
    VariableMap vars;
    std::vector<std::string> logs;
};

// One auth script run for a provider of kind `script`: the text of the
// user's script file, the environment's variables, the provider's config,
// the run's secret values, the selected sender (none when the provider has
// none) and the deadline of the send it resolves for.
struct AuthScriptCall {
    std::string_view provider;
    std::string_view script;
    const VariableMap& environment;
    const std::map<std::string, std::string>& config;
    const SecretValues* secrets;
    const schema::AuthSender* sender;
    ScriptDeadline deadline = std::nullopt;
};

// A run that its caller's deadline stopped (a hook, node or auth script
// still running when the chain's time budget ran out) fails with an
// EngineError::Timeout; the runtime's own 30 s limits keep their texts.
class ScriptRuntime {
  public:
    virtual ~ScriptRuntime() = default;

    // A script that throws, times out or reports an error fails with its
    // EngineError.
    [[nodiscard]] virtual std::expected<HookResult, EngineError> run_hook(const HookCall& call) = 0;

    // Failures are Script errors with the log lines folded into the text.
    [[nodiscard]] virtual std::expected<ScriptNodeResult, EngineError> run_script_node(
        const ScriptNodeCall& call) = 0;

    // The JSON text of what the script's `authenticate` returned; reading
    // it is the script-auth resolver's work.
    [[nodiscard]] virtual std::expected<std::string, EngineError> run_auth_script(
        const AuthScriptCall& call) = 0;
};

// The runtime of an Engine made without one: every script fails
// with a Script error saying that it cannot run.
class NoScriptRuntime : public ScriptRuntime {
  public:
    [[nodiscard]] std::expected<HookResult, EngineError> run_hook(const HookCall& call) override;
    [[nodiscard]] std::expected<ScriptNodeResult, EngineError> run_script_node(
        const ScriptNodeCall& call) override;
    [[nodiscard]] std::expected<std::string, EngineError> run_auth_script(
        const AuthScriptCall& call) override;
};

}  // namespace quorvel::engine::script
