// Engine::send, the post-request hook and the drop-and-resend-once rule.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "auth/placement.hpp"
#include "auth/reauthentication.hpp"
#include "quorvel/engine/base/time_left.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/placeholder/request_resolution.hpp"

namespace quorvel::engine {
namespace {

const SecretValues* secrets_or_none(const EngineContextRefs& context) {
    return context.secrets;
}

// The time-out no longer than the time left before the deadline; it counts
// as the request's own.
Setting<std::uint64_t> within(std::uint64_t own_ms, SendDeadline deadline) {
    // An own time-out of 0 takes all the time left; otherwise the smaller value wins. With 12000
    // ms left, 30000 becomes 12000, 5000 stays and 0 becomes 12000.
    const std::uint64_t left_ms = ms_left(deadline, std::chrono::steady_clock::now());
    return {own_ms == 0 ? left_ms : std::min(own_ms, left_ms),
            SettingOrigin{SettingOrigin::Kind::Request, std::nullopt}};
}

}  // namespace

// Each stage works on what the one before it left: credentials, placeholders, the pre hook, body
// injection, path checks, routing, signing, then the protocol handler. The first failure ends the
// send and goes back to the caller. The post hook is not run here but in run_post_script.
std::expected<SendOutcome, EngineError> Engine::send(
    const schema::Request& request, const schema::Environment& variables,
    const EngineContextRefs& context, std::span<const schema::RouteMatcher> route_matchers,
    const SettingsLayerRefs& layers, std::optional<SendDeadline> deadline) {
    auto authorized = authenticator_.authorize(request, variables, context, deadline);
    if (!authorized) return std::unexpected(std::move(authorized.error()));

    // The caller's variables serve as they are until a credential or the
    // pre-request hook adds some.
    std::optional<schema::Environment> merged;
    if (!authorized->extra_vars.empty())
        merged = engine::with_vars(variables, std::move(authorized->extra_vars));
    const schema::Environment* current = merged ? &*merged : &variables;
    const auto pre_script = script::effective_scripts(request, layers).first;
    const bool strict = strict_variables();

    // The authorised request is already this send's own copy.
    schema::Request& outgoing = authorized->request;
    // Runs once or twice on the same request and reads whatever `current` points to at that
    // moment, so `current` must be updated before the second call.
    const auto resolve = [&](bool strict_now) {
        auto done = engine::resolve_in_place(outgoing, *current, strict_now);
        if (done && authorized->placed_query)
            auth::yield_to_url_query(outgoing, *authorized->placed_query);
        return done;
    };
    // With a pre script, unknown names pass here because the script may still set them; the strict
    // call after the hook catches what is left. Without one, this is the sole pass, so strictness
    // applies at once.
    if (auto done = resolve(strict && !pre_script); !done)
        return std::unexpected(std::move(done.error()));

    std::vector<ScriptLog> pre_logs;
    if (pre_script) {
        const std::optional<std::string> request_view = script::request_json(outgoing);
        const std::optional<std::string> no_response;
        auto hook = runtime_->run_hook(script::HookCall{"pre", *pre_script, request_view,
                                                        no_response, current->variables,
                                                        secrets_or_none(context), deadline});
        if (!hook) return std::unexpected(std::move(hook.error()));
        pre_logs = ScriptLog::labelled("pre", hook->logs);
        // `current` may already point into `merged`, so the new map is built from it before the
        // assignment. The pointer is then set again, because it may still be on the caller's
        // variables.
        merged = engine::with_vars(*current, std::move(hook->set_vars));
        current = &*merged;
        if (auto done = resolve(strict); !done) return std::unexpected(std::move(done.error()));
    }

    // Comes after the hook, so the injection works with the variables the script set, and the
    // request view given to the script was taken without it.
    if (authorized->body_inject) {
        if (auto placed =
                auth::inject_body(outgoing, *authorized->body_inject, *current, strict_variables());
            !placed) {
            return std::unexpected(std::move(placed.error()));
        }
    }

    engine::absolutize_body_paths(outgoing, context.root);
    if (auto confined = engine::confine_substituted_paths(request, outgoing, context.root);
        !confined) {
        return std::unexpected(std::move(confined.error()));
    }

    // `outgoing` refers to authorized->request, which is moved from here, so later steps must read
    // `routed`. The other members of `authorized` stay usable.
    schema::Request routed =
        route::apply_route_matcher(std::move(outgoing), route_matchers, *current, *routes_,
                                   context.root ? &*context.root : nullptr);

    // Signing follows routing; a signature made earlier would not cover what the matcher changes.
    if (authorized->signing) {
        if (auto signed_ = signer_->sign(routed, *authorized->signing); !signed_) {
            return std::unexpected(std::move(signed_.error()));
        }
    }

    EffectiveSettings settings = effective_settings(routed.settings, layers, context);
    if (deadline) settings.timeout_ms = within(settings.timeout_ms.value, *deadline);
    // Carries the address of `routed` and of the context root, so both must stay alive and in
    // place until send_with returns.
    const SendContext send_context{settings, engine::secrets_of(context),
                                   context.root ? &*context.root : nullptr,
                                   authorized->signing.has_value(), &routed};

    // A protocol without a handler is reported only here, after the pre script has already run.
    ProtocolHandler* handler = handlers_.of(routed.protocol);
    if (!handler)
        return std::unexpected(
            EngineError::not_implemented(protocol::Handlers::missing(routed.protocol)));
    auto response = handler->send_with(routed, send_context);
    if (!response) return std::unexpected(std::move(response.error()));
    response->logs = std::move(pre_logs);
    return SendOutcome{std::move(*response), std::move(authorized->source)};
}

// Takes the response by value and hands it back unchanged when there is no post script. If the
// hook fails, the caller gets the error and the response is lost.
std::expected<EngineResponse, EngineError> Engine::run_post_script(
    const schema::Request& request, const schema::Environment& variables,
    const EngineContextRefs& context, const SettingsLayerRefs& layers, EngineResponse response,
    std::optional<SendDeadline> deadline) {
    const auto post_script = script::effective_scripts(request, layers).second;
    if (!post_script) return response;
    std::optional<std::string> request_view;
    if (response.request) request_view = script::request_json(*response.request);
    const std::optional<std::string> response_view = script::response_json(response);
    auto hook = runtime_->run_hook(script::HookCall{"post", *post_script, request_view,
                                                    response_view, variables.variables,
                                                    secrets_or_none(context), deadline});
    if (!hook) return std::unexpected(std::move(hook.error()));
    // Appended, so the pre hook's lines that send stored stay in front.
    for (auto& line : ScriptLog::labelled("post", hook->logs))
        response.logs.push_back(std::move(line));
    response.vars = std::move(hook->set_vars);
    return response;
}

std::expected<SendOutcome, EngineError> Engine::send_reauthenticating(
    const schema::Request& request, const schema::Environment& variables,
    const EngineContextRefs& context, std::span<const schema::RouteMatcher> route_matchers,
    const SettingsLayerRefs& layers, std::optional<SendDeadline> deadline) {
    // Another attempt goes through the whole of send, so the pre script runs again. The deadline
    // is a fixed point in time, so a resend gets only what the first attempt left.
    return auth::send_reauthenticating(
        [&] { return send(request, variables, context, route_matchers, layers, deadline); },
        auth::should_reauthenticate,
        [&](const auth::CredentialSource& source) {
            return authenticator_.invalidate(source.provider, source.sender);
        });
}

}  // namespace quorvel::engine
