#pragma once
// The Engine: the one object through which a run sends requests. It owns
// the protocol handlers (one set made from the table of protocol/handlers;
// the GraphQL and MCP handlers send through the one HTTP handler, so the
// three share its cookie jar, client cache and send options) and the
// Authenticator, and runs the send road:
//
//   credential -> variables -> resolution -> pre-request hook -> second
//   resolution (strict) -> body token -> absolute body paths -> route
//   matcher -> signing -> effective settings -> the protocol's handler.
//
// The post-request hook and re-authentication are the caller's steps
// (run_post_script, and send_reauthenticating for the decision, the drop
// and the one re-send). Calls block until they finish; the Engine may be
// shared between threads. It is made whole in one step, from EngineParts:
// nothing of it is replaced afterwards.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/engine/base/send_outcome.hpp"
#include "quorvel/engine/base/signing.hpp"
#include "quorvel/engine/protocol/handlers.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/route/route_application.hpp"
#include "quorvel/engine/script/script_hooks.hpp"
#include "quorvel/engine/script/script_runtime.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"

namespace quorvel::engine {

// The global layer a run command installs: the time-out from `--timeout`
// (0: none), `insecure` from `--insecure`, strict variables unless
// `--no-strict-variables`; every other field at its default.
SendOptions send_options_from_command_line(std::optional<std::uint64_t> timeout_ms, bool insecure,
                                           bool no_strict_variables);

// Everything an Engine is made of; each part left at its default is the
// usual one.
struct EngineParts {
    // One handler a protocol (new ones by default); a protocol without one
    // fails its sends with EngineError::NotImplemented.
    protocol::Handlers handlers = protocol::make_handlers();
    // The global settings layer, installed in the handlers that keep
    // options. The Authenticator's own handlers keep their defaults.
    SendOptions send_options;
    // The one runtime for hooks, script nodes and auth scripts; null: none,
    // and every script then fails with a Script error.
    std::shared_ptr<script::ScriptRuntime> script_runtime;
    // The gateway rewriting of route matchers; null: the gateway router over
    // the handlers' gRPC handler. A command passes its own, to show the
    // router's warnings.
    std::shared_ptr<route::GatewayRoutes> routes;
    // null: the AWS signer.
    std::shared_ptr<RequestSigner> signer;
};

class Engine {
  public:
    // Installs the parts, then the auth resolvers (auth/resolvers.cpp).
    explicit Engine(EngineParts parts = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool strict_variables() const;

    // The request's settings over the layers over the global options, with
    // relative file paths made absolute against the context's root.
    EffectiveSettings effective_settings(const schema::Boxed<schema::SendSettings>& request,
                                         const SettingsLayerRefs& layers,
                                         const EngineContextRefs& context) const;

    std::vector<JarCookie> cookies() const;

    // The send road (see the file comment). The caller's request is never
    // changed; a credential resolved before a later step failed stays cached.
    // With a deadline the effective time-out is lowered to the time left
    // before it (at least 1 ms), so the send gives up by then; the
    // pre-request hook and an auth script are stopped by then too.
    [[nodiscard]] std::expected<SendOutcome, EngineError> send(
        const schema::Request& request, const schema::Environment& variables,
        const EngineContextRefs& context, std::span<const schema::RouteMatcher> route_matchers,
        const SettingsLayerRefs& layers, std::optional<SendDeadline> deadline = std::nullopt);

    // Runs the post-request hook on the response: appends its log lines
    // (labelled "post") and replaces the response's vars with what it set.
    // Without a post script the response comes back unchanged; a failing
    // hook is the result and the response is dropped. A hook still running
    // at the deadline is stopped there.
    [[nodiscard]] std::expected<EngineResponse, EngineError> run_post_script(
        const schema::Request& request, const schema::Environment& variables,
        const EngineContextRefs& context, const SettingsLayerRefs& layers, EngineResponse response,
        std::optional<SendDeadline> deadline = std::nullopt);

    // send, and when the answer shows a stale provider credential, drops it
    // and — only when one was actually dropped — sends once more; the second
    // response carries the ReauthNote. The post-request hook is not run. The
    // deadline bounds both sends.
    [[nodiscard]] std::expected<SendOutcome, EngineError> send_reauthenticating(
        const schema::Request& request, const schema::Environment& variables,
        const EngineContextRefs& context, std::span<const schema::RouteMatcher> route_matchers,
        const SettingsLayerRefs& layers, std::optional<SendDeadline> deadline = std::nullopt);

    auth::Authenticator& authenticator() { return authenticator_; }

    // The plain HTTP client of the engine's own fetches (OAuth, STS,
    // sign-ins, descriptions): one per Engine, shared by all of them. A
    // fetch that needs a cookie store builds its own PlainClient.
    const protocol::http::PlainClient& plain_client() const { return plain_client_; }

    // Credential values handed out during the run, for redaction beside the
    // secret-store values.
    std::vector<std::string> credential_values_to_redact() const {
        return authenticator_.values_to_redact();
    }

    // The one runtime for hooks, script nodes and auth scripts.
    script::ScriptRuntime& script_runtime() { return *runtime_; }

  private:
    protocol::Handlers handlers_;
    auth::Authenticator authenticator_;
    protocol::http::PlainClient plain_client_;
    std::shared_ptr<script::ScriptRuntime> runtime_;
    std::shared_ptr<route::GatewayRoutes> routes_;
    std::shared_ptr<RequestSigner> signer_;
};

}  // namespace quorvel::engine
