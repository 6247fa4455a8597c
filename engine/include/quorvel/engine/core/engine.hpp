#pragma once
// The Engine: the one object through which a run sends requests. It owns
// the protocol handlers (the GraphQL and MCP handlers send through the one
// HTTP handler, so the three share its cookie jar, client cache and send
// options) and the Authenticator, and runs the send road:
//
//   credential -> variables -> resolution -> pre-request hook -> second
//   resolution (strict) -> body token -> absolute body paths -> route
//   matcher -> signing -> effective settings -> the protocol's handler.
//
// The post-request hook and re-authentication are the caller's steps
// (run_post_script, and send_reauthenticating for the decision, the drop
// and the one re-send). Calls block until they finish; the Engine may be
// shared between threads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/core/effective_settings.hpp"
#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/engine/core/engine_response.hpp"
#include "quorvel/engine/core/protocol_handler.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/route/route_application.hpp"
#include "quorvel/engine/script/script_hooks.hpp"
#include "quorvel/engine/script/script_runtime.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"

namespace quorvel::engine {

// A handler that keeps global send options (the gRPC handler).
class ConfigurableHandler : public ProtocolHandler {
  public:
    // Replaces the handler's global options as a whole.
    virtual void set_options(SendOptions options) = 0;
    // A copy of the current options.
    virtual SendOptions options() const = 0;
};

// The HTTP handler as the Engine uses it: its options are the Engine's
// global layer, and its cookie jar is the run's.
class HttpHandler : public ConfigurableHandler {
  public:
    // The unexpired cookies of the handler's jar.
    virtual std::vector<JarCookie> cookies() const = 0;
};

// Signs a request that carries an AWS signing credential. Every Engine has
// one: its constructor installs the AWS signer with the auth resolvers.
class RequestSigner {
  public:
    virtual ~RequestSigner() = default;
    [[nodiscard]] virtual std::expected<void, EngineError> sign(
        schema::Request& request, const auth::SigV4Params& params) = 0;
};

// The global layer a run command installs: the time-out from `--timeout`
// (0: none), `insecure` from `--insecure`, strict variables unless
// `--no-strict-variables`; every other field at its default.
SendOptions send_options_from_command_line(std::optional<std::uint64_t> timeout_ms, bool insecure,
                                           bool no_strict_variables);

// When a send must have given up at the latest.
using SendDeadline = std::chrono::steady_clock::time_point;

// The result of a send: the response, and where its provider credential
// came from (absent for inline auth and unauthenticated requests).
struct SendOutcome {
    EngineResponse response;
    std::optional<auth::CredentialSource> source;
};

// The engine's HTTP handler: a new HttpProtocol (empty cookie jar, default
// options and clients). Its sends keep the headers the credential step
// placed from following a redirect to another origin.
std::shared_ptr<HttpHandler> make_http_handler();

// The engine's gRPC handler: a new GrpcProtocol (default options, no
// descriptor pools yet).
std::shared_ptr<ConfigurableHandler> make_grpc_handler();
// The same, its connects and TLS handshakes bounded by `connect_timeout`.
std::shared_ptr<ConfigurableHandler> make_grpc_handler(std::chrono::milliseconds connect_timeout);

class Engine {
  public:
    // Over a new HTTP handler (make_http_handler), without a gRPC handler.
    Engine();
    // `http` carries HTTP, LangGraph, GraphQL and MCP requests; `grpc` may be
    // absent, and gRPC requests then fail with EngineError::NotImplemented.
    explicit Engine(std::shared_ptr<HttpHandler> http,
                    std::shared_ptr<ConfigurableHandler> grpc = nullptr);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Installs the global settings layer: the gRPC handler first, then the
    // HTTP handler. The Authenticator's own handlers keep their defaults and
    // cached credentials stay.
    void set_send_options(SendOptions options);

    bool strict_variables() const;

    // The request's settings over the layers over the global options, with
    // relative file paths made absolute against the context's root.
    EffectiveSettings effective_settings(const std::optional<schema::SendSettings>& request,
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

    // The one runtime for hooks, script nodes and auth scripts, installed at
    // set-up before any send. None (null) means no runtime: every script then
    // fails with a Script error.
    void set_script_runtime(std::shared_ptr<script::ScriptRuntime> runtime) {
        runtime_ = runtime ? std::move(runtime) : std::make_shared<script::NoScriptRuntime>();
    }
    script::ScriptRuntime& script_runtime() { return *runtime_; }
    void set_gateway_routes(std::shared_ptr<route::GatewayRoutes> routes) {
        routes_ = std::move(routes);
    }
    // Replaces the signer; never null, as a signing credential needs one.
    void set_request_signer(std::shared_ptr<RequestSigner> signer) { signer_ = std::move(signer); }

  private:
    ProtocolHandler* handler_for(schema::Protocol protocol);

    std::shared_ptr<HttpHandler> http_;
    std::unique_ptr<ProtocolHandler> graphql_;
    std::unique_ptr<ProtocolHandler> mcp_;
    std::shared_ptr<ConfigurableHandler> grpc_;
    auth::Authenticator authenticator_;
    protocol::http::PlainClient plain_client_;
    std::shared_ptr<script::ScriptRuntime> runtime_ = std::make_shared<script::NoScriptRuntime>();
    std::shared_ptr<route::GatewayRoutes> routes_;
    std::shared_ptr<RequestSigner> signer_;
};

}  // namespace quorvel::engine
