#include "quorvel/engine/core/engine.hpp"

#include "auth/resolvers.hpp"
#include "protocol/graphql/graphql_protocol.hpp"
#include "protocol/mcp/mcp_protocol.hpp"

namespace quorvel::engine {

SendOptions send_options_from_command_line(std::optional<std::uint64_t> timeout_ms, bool insecure,
                                           bool no_strict_variables) {
    SendOptions options;
    options.timeout_ms = timeout_ms.value_or(0);
    options.insecure = insecure;
    options.strict_variables = !no_strict_variables;
    return options;
}

Engine::Engine() : Engine(make_http_handler()) {}

Engine::Engine(std::shared_ptr<HttpHandler> http, std::shared_ptr<ConfigurableHandler> grpc)
    : http_(std::move(http)),
      graphql_(std::make_unique<GraphqlProtocol>(http_)),
      mcp_(std::make_unique<McpProtocol>(http_)),
      grpc_(std::move(grpc)) {
    auth::install_resolvers(*this);
}

void Engine::set_send_options(SendOptions options) {
    // A send starting between the two calls may see the new gRPC options
    // with the old HTTP ones; each handler's own lock keeps its copy whole.
    if (grpc_) grpc_->set_options(options);
    http_->set_options(std::move(options));
}

bool Engine::strict_variables() const {
    return http_->options().strict_variables;
}

EffectiveSettings Engine::effective_settings(const std::optional<schema::SendSettings>& request,
                                             const SettingsLayerRefs& layers,
                                             const EngineContextRefs& context) const {
    EffectiveSettings settings = EffectiveSettings::resolve(request, layers, http_->options());
    settings.absolutize_paths(context.root);
    return settings;
}

std::vector<JarCookie> Engine::cookies() const {
    return http_->cookies();
}

ProtocolHandler* Engine::handler_for(schema::Protocol protocol) {
    switch (protocol) {
        case schema::Protocol::http:
        case schema::Protocol::langgraph:
            return http_.get();
        case schema::Protocol::grpc:
            return grpc_.get();
        case schema::Protocol::graphql:
            return graphql_.get();
        case schema::Protocol::mcp:
            return mcp_.get();
        case schema::Protocol::websocket:
            return nullptr;
    }
    return nullptr;
}

}  // namespace quorvel::engine
