#pragma once
// What the chain executor needs of the Engine, as one narrow interface: send
// a node's request, decide and carry out re-authentication, run the
// post-request hook, read the shared cookie jar and the strict-variables
// setting, and run script nodes. The Engine implements it; tests implement
// it over the local peers or as a scripted fake.
//
// Every call is synchronous and blocking. A call that takes a deadline must
// give up by then (an in-flight request is cancelled) and may answer any
// error when it does; the executor turns a call that ran past the chain's
// deadline into the chain's own time-out. No call throws.
//
// The run's send contexts (settings layers, auth providers, secrets, the
// workspace root) are the host's own: the caller builds the host for one
// run, and the node id passed with each send lets it choose the layers that
// belong to that node's request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/script/script_runtime.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::chain {

using Clock = std::chrono::steady_clock;
// The end of the current phase's time budget; none when it has no budget.
using Deadline = std::optional<Clock::time_point>;

class ChainHost {
  public:
    virtual ~ChainHost() = default;

    // Sends the request resolved against the environment's variables. Any
    // status, error statuses included, is a success.
    [[nodiscard]] virtual std::expected<SendOutcome, EngineError> send(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, Deadline deadline) = 0;

    // Whether the response says the placed credential is stale.
    virtual bool should_reauthenticate(const EngineResponse& response) = 0;

    // Drops the cached credential; none when nothing was cached (the caller
    // then does not send again).
    virtual std::optional<auth::Invalidation> invalidate(
        const auth::CredentialSource& credential) = 0;

    // send, and when the answer shows a stale credential that was cached,
    // drops it and sends once more; the second response carries the
    // ReauthNote. The Engine's host uses the Engine's own rule; this one,
    // for hosts without an Engine, is built from the three calls above.
    [[nodiscard]] virtual std::expected<SendOutcome, EngineError> send_reauthenticating(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, Deadline deadline);

    // Runs the request's post-request hook on the response, appending its
    // log lines and storing the variables it set on the response. Without a
    // hook the response stays as it is.
    [[nodiscard]] virtual std::expected<void, EngineError> run_post_script(
        std::string_view node_id, const schema::Request& request,
        const schema::Environment& environment, EngineResponse& response, Deadline deadline) = 0;

    // The unexpired cookies of the shared jar, in jar order.
    virtual std::vector<JarCookie> cookies() = 0;

    // The strict-variables flag of the current send options.
    virtual bool strict_variables() = 0;

    // Runs a script node's program with the chain variables; a non-object
    // output is stored under `output_var`. Failures are EngineError::Script
    // with the log lines folded into the text. A host without a script
    // runtime refuses as NoScriptRuntime does.
    [[nodiscard]] virtual std::expected<script::ScriptNodeResult, EngineError> run_script_node(
        std::string_view script, const engine::VariableMap& variables, std::string_view output_var,
        Deadline deadline);
};

}  // namespace quorvel::engine::chain
