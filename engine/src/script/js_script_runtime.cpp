/*
 * Runs hooks, script nodes and auth scripts by wrapping each source into a program, executing it
 * under the shared limits and turning its answer into a result. Hooks and script nodes answer with
 * an envelope, whose `set` variables are stored first and then overlaid with the returned value.
 * Auth scripts bind their own globals, report failures as Auth errors in most steps, and return
 * the program's text unparsed. Apart from the limits, the object holds no state between calls.
 */
#include "quorvel/engine/script/js_script_runtime.hpp"

#include <fmt/format.h>

#include "script/envelope.hpp"
#include "script/js_runtime.hpp"
#include "script/programs.hpp"

namespace quorvel::engine::script {
namespace {

class JsScriptRuntime final : public ScriptRuntime {
  public:
    explicit JsScriptRuntime(ScriptLimits limits) : limits_(limits) {}

    [[nodiscard]] std::expected<HookResult, EngineError> run_hook(const HookCall& call) override {
        // A call label of "pre" gives "pre-request script", which then begins the run's own error
        // messages.
        const std::string label = fmt::format("{}-request script", call.label);
        ScriptBindings bindings;
        bindings.request = call.request_view;
        bindings.response = call.response_view;
        // __vars and __env are separate script objects filled from the same map, so a change a
        // script makes to one does not show in the other.
        bindings.variables = &call.variables;
        bindings.environment = &call.variables;
        bindings.secrets = call.secrets;
        auto outcome = run_js(hook_wrapper(call.script), label, bindings, limits_, call.deadline);
        if (!outcome.result)
            return std::unexpected(with_logs(outcome.result.error(), outcome.logs));
        auto envelope = parse_envelope(label, *outcome.result);
        if (!envelope) return std::unexpected(with_logs(envelope.error(), outcome.logs));
        auto& [out, vars] = *envelope;
        // A returned object's members win over what qv.setVar stored; a null
        // member neither sets nor removes anything.
        if (out.is_object()) {
            // With {"a":"1"} from `set` and {"a":2,"b":null} returned, the result is a = "2" and
            // no b.
            for (const auto& [name, value] : out.items()) {
                if (auto text = scalarize(value)) vars[name] = std::move(*text);
            }
        }
        return HookResult{std::move(outcome.logs), std::move(vars)};
    }

    [[nodiscard]] std::expected<ScriptNodeResult, EngineError> run_script_node(
        const ScriptNodeCall& call) override {
        constexpr std::string_view kLabel = "script node";
        // Request, response and secrets stay unset here, so the script finds __secrets empty and
        // the other two globals undefined.
        ScriptBindings bindings;
        bindings.variables = &call.variables;
        bindings.environment = &call.variables;
        auto outcome = run_js(node_wrapper(call.script), kLabel, bindings, limits_, call.deadline);
        if (!outcome.result)
            return std::unexpected(with_logs(outcome.result.error(), outcome.logs));
        auto envelope = parse_envelope(kLabel, *outcome.result);
        if (!envelope) return std::unexpected(with_logs(envelope.error(), outcome.logs));
        auto& [out, vars] = *envelope;
        // Returning 7 with an output_var of "n" stores n = "7", whereas returning {"x":1} stores x
        // = "1" and leaves output_var unused. A name also present in `set` is overwritten.
        for (auto& [name, text] : json_to_vars(out, call.output_var))
            vars[name] = std::move(text);
        return ScriptNodeResult{std::move(vars), std::move(outcome.logs)};
    }

    [[nodiscard]] std::expected<std::string, EngineError> run_auth_script(
        const AuthScriptCall& call) override {
        // Static, so that the reference below stays valid when the call brings no secrets.
        static const TextMap kNoSecrets;
        const TextMap& secrets = call.secrets ? *call.secrets : kNoSecrets;
        const auto bind =
            [&](JSContext* context, JSValue global,
                const std::shared_ptr<LogBuffer>& log) -> std::expected<void, EngineError> {
            constexpr auto kAuth = FailureKind::auth;
            if (auto done = bind_map(context, global, "__env", call.environment, kAuth); !done)
                return done;
            if (auto done = bind_map(context, global, "__config", call.config, kAuth); !done)
                return done;
            if (auto done = bind_map(context, global, "__secrets", secrets, kAuth); !done)
                return done;
            // Without a sender, __sender is not defined at all.
            if (call.sender) {
                if (auto done = bind_sender(context, global, *call.sender); !done) return done;
            }
            return bind_host_functions(context, global, log, kAuth);
        };
        auto outcome = run_program(
            auth_wrapper(call.script), "auth script", bind,
            [](std::string description) {
                return EngineError::auth(fmt::format("auth script error: {}", description));
            },
            FailureKind::auth, limits_, call.deadline);
        // When there are log lines, the error is rebuilt as an Auth error with the lines appended;
        // otherwise it keeps the variant it came with.
        if (!outcome.result) {
            return std::unexpected(
                with_logs(outcome.result.error(), outcome.logs, FailureKind::auth));
        }
        return std::move(*outcome.result);
    }

  private:
    // __sender: id, label, tenant, secretRef when set, and vars.
    [[nodiscard]] static std::expected<void, EngineError> bind_sender(
        JSContext* context, JSValue global, const schema::AuthSender& sender) {
        // This function owns the object until it is handed to the global, so each earlier failure
        // path has to free it.
        const JSValue object = JS_NewObject(context);
        // Consumes the pending exception, so it must follow directly on the failed engine call and
        // run once per failure.
        const auto refused = [&](std::string_view step) {
            const JSValue thrown = JS_GetException(context);
            std::string text = describe_exception(context, thrown);
            JS_FreeValue(context, thrown);
            return std::unexpected(EngineError::auth(fmt::format("{} sender: {}", step, text)));
        };
        if (JS_IsException(object)) return refused("building");
        const auto set_text = [&](const char* name, std::string_view value) {
            const JSValue text = JS_NewStringLen(context, value.data(), value.size());
            return !JS_IsException(text) && JS_SetPropertyStr(context, object, name, text) >= 0;
        };
        // The chain stops at the first failure, so the pending exception belongs to that step. An
        // unset secret_ref counts as success and leaves secretRef undefined.
        bool built = set_text("id", sender.id) && set_text("label", sender.label) &&
                     set_text("tenant", sender.tenant) &&
                     (!sender.secret_ref || set_text("secretRef", *sender.secret_ref));
        if (built) {
            // bind_map has already consumed the exception and put it into its message, so its
            // error is passed on as it is instead of going through refused.
            auto vars = bind_map(context, object, "vars", sender.vars, FailureKind::auth);
            if (!vars) {
                JS_FreeValue(context, object);
                return std::unexpected(std::move(vars.error()));
            }
        }
        if (!built) {
            auto failed = refused("building");
            JS_FreeValue(context, object);
            return failed;
        }
        // The object's reference is given up here even on failure, which is why this path does not
        // free it.
        if (JS_SetPropertyStr(context, global, "__sender", object) < 0) return refused("binding");
        return {};
    }

    ScriptLimits limits_;
};

}  // namespace

std::shared_ptr<ScriptRuntime> make_js_script_runtime(ScriptLimits limits) {
    return std::make_shared<JsScriptRuntime>(limits);
}

}  // namespace quorvel::engine::script
