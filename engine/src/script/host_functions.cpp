#include "script/host_functions.hpp"

#include <optional>
#include <string>

#include "quorvel/engine/base/allocation_failure.hpp"
#include "script/qv_call.hpp"

namespace quorvel::engine::script {
namespace {

// The argument as text; none (with a TypeError thrown in the script) when
// it is missing or cannot be converted.
std::optional<std::string> argument_text(JSContext* context, int argc, JSValue* argv, int index) {
    if (index >= argc) {
        JS_ThrowTypeError(context, "argument %d is missing", index + 1);
        return std::nullopt;
    }
    std::size_t length = 0;
    const char* chars = JS_ToCStringLen(context, &length, argv[index]);
    if (!chars) return std::nullopt;
    std::string text(chars, length);
    JS_FreeCString(context, chars);
    return text;
}

HostState* host_of(JSContext* context) {
    return static_cast<HostState*>(JS_GetContextOpaque(context));
}

JSValue new_text(JSContext* context, std::string_view text) {
    return JS_NewStringLen(context, text.data(), text.size());
}

// A host function runs inside the engine's C frames, which an exception
// cannot cross: a failed allocation becomes the engine's own out-of-memory
// error, thrown in the script like any other.
template <typename Body>
JSValue guarded(JSContext* context, Body&& body) noexcept {
    return or_on_allocation_failure([&] { return JS_ThrowOutOfMemory(context); }, body);
}

JSValue fetch_now(JSContext* context, int argc, JSValue* argv) {
    const auto url = argument_text(context, argc, argv, 0);
    if (!url) return JS_EXCEPTION;
    const auto options = argument_text(context, argc, argv, 1);
    if (!options) return JS_EXCEPTION;
    HostState* host = host_of(context);
    if (!host || !host->fetches)
        return JS_ThrowInternalError(context, "fetch is not available in this context");
    // The promise stays pending while the exchange runs; the run settles it
    // from its job loop.
    return host->fetches->start(*url, *options);
}

JSValue qv_call_now(JSContext* context, int argc, JSValue* argv) {
    const auto operation = argument_text(context, argc, argv, 0);
    if (!operation) return JS_EXCEPTION;
    const auto arguments = argument_text(context, argc, argv, 1);
    if (!arguments) return JS_EXCEPTION;
    return new_text(context, qv_call(*operation, *arguments));
}

JSValue qv_log_now(JSContext* context, int argc, JSValue* argv) {
    const auto line = argument_text(context, argc, argv, 0);
    if (!line) return JS_EXCEPTION;
    if (HostState* host = host_of(context); host && host->log) host->log->append(*line);
    return JS_UNDEFINED;
}

}  // namespace

JSValue host_fetch(JSContext* context, JSValue, int argc, JSValue* argv) {
    return guarded(context, [&] { return fetch_now(context, argc, argv); });
}

JSValue host_qv_call(JSContext* context, JSValue, int argc, JSValue* argv) {
    return guarded(context, [&] { return qv_call_now(context, argc, argv); });
}

JSValue host_qv_log(JSContext* context, JSValue, int argc, JSValue* argv) {
    return guarded(context, [&] { return qv_log_now(context, argc, argv); });
}

}  // namespace quorvel::engine::script
