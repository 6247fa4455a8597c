#pragma once
// The pre- and post-request hooks as the send road sees them: which script
// runs, the JSON views of the request and the response a hook is given, and
// the interface through which a hook is run (the JavaScript runtime fills
// it). Without a runtime installed, a request that has a hook fails; its
// script is never skipped silently.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/core/effective_settings.hpp"
#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/engine/core/engine_response.hpp"
#include "quorvel/engine/core/protocol_handler.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::script {

// What one hook run gave back.
struct HookResult {
    std::vector<std::string> logs;                // the hook's log lines, in order
    std::map<std::string, std::string> set_vars;  // the variables it set
};

// One hook run: label "pre" or "post", the script, the request and response
// views (absent when there is none), the variables (given both as the
// variables and as the environment) and the run's secret values (absent
// when the run has none). A script that throws, times out or reports an
// error fails with its EngineError.
struct HookCall {
    std::string_view label;
    std::string_view script;
    const std::optional<std::string>& request_view;
    const std::optional<std::string>& response_view;
    const std::map<std::string, std::string>& variables;
    const SecretValues* secrets;
};

class ScriptHooks {
  public:
    virtual ~ScriptHooks() = default;
    virtual std::expected<HookResult, EngineError> run_hook(const HookCall& call) = 0;
};

// Stands in until a JavaScript runtime is installed: every hook fails with
// EngineError::Script saying so.
class NoScriptRuntime final : public ScriptHooks {
  public:
    std::expected<HookResult, EngineError> run_hook(const HookCall& call) override;
};

// The (pre, post) scripts: each from the request's own scripts when set
// there, else from the collection defaults; a script that is empty after
// trimming white space counts as none (the defaults are then not asked).
std::pair<std::optional<std::string_view>, std::optional<std::string_view>> effective_scripts(
    const schema::Request& request, const SettingsLayerRefs& layers);

// {"name","protocol","method","url","query","headers","body","contentType"},
// compact; body and contentType are "" without a body.
std::string request_json(const schema::Request& request);

// {"status","headers","body","durationMs"}, compact; trailers left out.
std::string response_json(const EngineResponse& response);

// Whether the answer says a provider credential is stale: 401; or 403 whose
// www-authenticate names error="invalid_token" (any case), or whose first
// 4096 bytes of body (cut back to a character boundary) name an expired- or
// invalid-token code.
bool should_reauthenticate(const EngineResponse& response);

}  // namespace quorvel::engine::script
