#pragma once
// The pre- and post-request hooks as the send road sees them: which script
// runs, and the JSON views of the request and the response a hook is given.
// Hooks run on the Engine's ScriptRuntime (script_runtime.hpp).

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::script {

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

}  // namespace quorvel::engine::script
