#pragma once
// The JavaScript runtime of one script run: a QuickJS-ng runtime with its
// memory limit and interrupt deadline, the script globals and the three host
// functions (__fetch, __qv_call, __qv_log), and the evaluation of one program
// whose value is a promise of a text, awaited under an overall time-out.
// Runtimes are made per run and never shared or reused, so no script sees
// another's globals. Only this folder includes the engine's headers.

#include <quickjs.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/script/js_script_runtime.hpp"
#include "quorvel/engine/script/script_runtime.hpp"
#include "script/envelope.hpp"

namespace quorvel::engine::script {

using Clock = std::chrono::steady_clock;
using TextMap = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxLogLines = 500;
inline constexpr std::size_t kMaxLogLineBytes = 4096;

// The lines one run logged, shared with its __qv_log function.
class LogBuffer {
  public:
    // Drops the line once 500 are kept; cuts it to 4096 bytes at a character
    // boundary.
    void append(std::string_view line);
    std::vector<std::string> lines() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The inputs a hook or a script node gets as globals; absent maps become
// empty objects.
struct ScriptBindings {
    std::optional<std::string> request;    // __request
    std::optional<std::string> response;   // __response
    const TextMap* variables = nullptr;    // __vars
    const TextMap* environment = nullptr;  // __env
    const TextMap* secrets = nullptr;      // __secrets
};

struct RuntimeFree {
    void operator()(JSRuntime* runtime) const;
};
struct ContextFree {
    void operator()(JSContext* context) const { JS_FreeContext(context); }
};

// A runtime with its interrupt deadline; the deadline lives as long as it.
struct JsRuntime {
    struct Interrupt {
        // The runtime's own limit, or the caller's deadline when earlier.
        Clock::time_point deadline;
        bool callers = false;  // the deadline is the caller's
    };
    std::unique_ptr<Interrupt> interrupt;
    std::unique_ptr<JSRuntime, RuntimeFree> runtime;
};

// "starting JS runtime: {e}" when QuickJS cannot make one. The interrupt
// deadline is the limits' interrupt_after from now, or the caller's own
// deadline (a chain's time budget) when that is earlier.
[[nodiscard]] std::expected<JsRuntime, EngineError> new_runtime(
    const ScriptLimits& limits = {}, ScriptDeadline caller_deadline = std::nullopt);

// Sets `name` on the target to a new object of the map's entries, in key
// order. "building {name}: {e}" / "binding {name}: {e}".
[[nodiscard]] std::expected<void, EngineError> bind_map(JSContext* context, JSValue target,
                                                        std::string_view name, const TextMap& map,
                                                        FailureKind kind = FailureKind::script);

// Sets a string property; "binding {what}: {e}".
[[nodiscard]] std::expected<void, EngineError> bind_text(JSContext* context, JSValue target,
                                                         const char* name, std::string_view value,
                                                         std::string_view what,
                                                         FailureKind kind = FailureKind::script);

// Installs __fetch, __qv_call and __qv_log on the target; __qv_log appends
// to `log`. Failures are Auth errors ("binding fetch: {e}", ...).
[[nodiscard]] std::expected<void, EngineError> bind_host_functions(
    JSContext* context, JSValue target, std::shared_ptr<LogBuffer> log,
    FailureKind kind = FailureKind::auth);

// __vars, __env, __secrets, then __request and __response when given, then
// the host functions, stopping at the first failure (Script errors).
[[nodiscard]] std::expected<void, EngineError> bind_globals(JSContext* context, JSValue global,
                                                            const ScriptBindings& bindings,
                                                            std::shared_ptr<LogBuffer> log);

// The engine's description of a thrown value: its text, then a line break
// and its stack when it has one.
std::string describe_exception(JSContext* context, JSValue thrown);

// The result of one run and the lines logged up to its end (on failure too).
struct RunOutcome {
    std::expected<std::string, EngineError> result;
    std::vector<std::string> logs;
};

// Installs a run's globals on the context's global object.
using GlobalsBinder = std::function<std::expected<void, EngineError>(
    JSContext*, JSValue global, const std::shared_ptr<LogBuffer>&)>;

// How a run reports what the program threw (its engine description).
using ThrownFailure = std::function<EngineError(std::string description)>;

// Runs one program: a fresh runtime and full context, the globals, strict
// global evaluation under the name "eval_script", then its promise awaited
// with pending jobs run until it settles or the time-out passes ("{label}
// exceeded the 30s time limit", always a Script error). A run that the
// caller's deadline ended, waiting or running (regular expressions
// included), fails with an EngineError::Timeout. The run's fetches go on
// side by side while it waits, and none outlives it. `kind` is the variant
// of the context failure.
[[nodiscard]] RunOutcome run_program(std::string_view program, std::string_view label,
                                     const GlobalsBinder& bind, const ThrownFailure& thrown,
                                     FailureKind kind, const ScriptLimits& limits = {},
                                     ScriptDeadline caller_deadline = std::nullopt);

// run_program with bind_globals and Script errors: the run of hooks and
// script nodes.
[[nodiscard]] RunOutcome run_js(std::string_view program, std::string_view label,
                                const ScriptBindings& bindings, const ScriptLimits& limits = {},
                                ScriptDeadline caller_deadline = std::nullopt);

}  // namespace quorvel::engine::script
