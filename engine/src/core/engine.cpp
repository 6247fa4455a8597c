/*
 * Sets up the engine from its parts, filling gaps with defaults, and answers questions about its
 * settings. The constructor gives the send options to the handlers; strictness, effective settings
 * and cookies are then read back through the HTTP handler.
 */
#include "quorvel/engine/core/engine.hpp"

#include "auth/resolvers.hpp"
#include "quorvel/engine/route/gateway_router.hpp"

namespace quorvel::engine {

SendOptions send_options_from_command_line(std::optional<std::uint64_t> timeout_ms, bool insecure,
                                           bool no_strict_variables) {
    SendOptions options;
    options.timeout_ms = timeout_ms.value_or(0);
    options.insecure = insecure;
    // The flag is negative and the option positive, so leaving the flag out keeps strict variables
    // on.
    options.strict_variables = !no_strict_variables;
    return options;
}

// The default router is built from handlers_, so handlers_ must be declared before routes_ in the
// class: members are initialised in declaration order, not in the order of this list.
Engine::Engine(EngineParts parts)
    : handlers_(std::move(parts.handlers)),
      runtime_(parts.script_runtime ? std::move(parts.script_runtime)
                                    : std::make_shared<script::NoScriptRuntime>()),
      routes_(parts.routes ? std::move(parts.routes)
                           : route::make_gateway_router(handlers_.grpc())),
      signer_(parts.signer ? std::move(parts.signer) : auth::make_request_signer()) {
    handlers_.set_options(parts.send_options);
    auth::install_resolvers({authenticator_, plain_client_, *runtime_});
}

bool Engine::strict_variables() const {
    return handlers_.http()->options().strict_variables;
}

EffectiveSettings Engine::effective_settings(const schema::Boxed<schema::SendSettings>& request,
                                             const SettingsLayerRefs& layers,
                                             const EngineContextRefs& context) const {
    EffectiveSettings settings =
        EffectiveSettings::resolve(request, layers, handlers_.http()->options());
    settings.absolutize_paths(context.root);
    return settings;
}

std::vector<JarCookie> Engine::cookies() const {
    return handlers_.http()->cookies();
}

}  // namespace quorvel::engine
