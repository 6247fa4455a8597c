/*
 * Runs one JavaScript program to a text answer under memory and time limits, and collects what it
 * logged. run_program makes a runtime and context, lets a binder install the globals, evaluates
 * the source, then loops over pending jobs and fetches until the promise settles or a deadline
 * passes. Two clocks apply: the interrupt deadline stops code that is executing, while the loop's
 * deadline ends waiting. HostState, reached through the context's opaque pointer, links the host
 * functions to the run's log and fetches, so it must be set before the globals are bound.
 */
#include "script/js_runtime.hpp"

#include <fmt/format.h>

#include <thread>

#include "script/host_functions.hpp"
#include "script/script_fetch.hpp"

namespace quorvel::engine::script {
namespace {

// The engine consults this every few thousand operations, and every few
// thousand steps of a regular expression's matching; once the deadline has
// passed it answers yes on every call, so JavaScript that never awaits is
// stopped with the engine's "interrupted" error.
int interrupt_check(JSRuntime*, void* opaque) {
    const auto* interrupt = static_cast<const JsRuntime::Interrupt*>(opaque);
    return Clock::now() >= interrupt->deadline ? 1 : 0;
}

// A JSValue owned for one scope.
class Owned {
  public:
    // Takes over the caller's reference and frees it at scope end, so a value handed in here must
    // not be freed again or passed to a call that consumes it.
    Owned(JSContext* context, JSValue value) : context_(context), value_(value) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { JS_FreeValue(context_, value_); }
    JSValue get() const { return value_; }

  private:
    JSContext* context_;
    JSValue value_;
};

// Leaves no exception pending, even when the conversion throws, and does not take over `value`.
// The text is built from the reported length, so NUL bytes inside it survive.
std::string text_of(JSContext* context, JSValue value) {
    std::size_t length = 0;
    const char* chars = JS_ToCStringLen(context, &length, value);
    if (!chars) {
        // Converting threw (a symbol, a throwing toString): drop that error.
        JS_FreeValue(context, JS_GetException(context));
        return "[value that cannot be shown as text]";
    }
    std::string text(chars, length);
    JS_FreeCString(context, chars);
    return text;
}

// The pending exception's description, for "{e}" in binding failures.
std::string pending_exception(JSContext* context) {
    // JS_GetException clears the pending exception and hands over its reference, so this works
    // once per failure and must come after the failing call.
    const Owned thrown(context, JS_GetException(context));
    return describe_exception(context, thrown.get());
}

}  // namespace

void LogBuffer::append(std::string_view line) {
    if (line.size() > kMaxLogLineBytes) {
        // If a three-byte character fills bytes 4095 to 4097, the byte at 4096 is a continuation
        // byte, so the cut moves back to 4095 and the whole character is dropped. Reading
        // line[cut] stays in range because the line is longer than the limit.
        std::size_t cut = kMaxLogLineBytes;
        // Back to the first byte of the character that would be split.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut);
    }
    const std::lock_guard lock(mutex_);
    // The first 500 lines are the ones kept; later ones vanish without an error to the script.
    if (lines_.size() >= kMaxLogLines) return;
    lines_.emplace_back(line);
}

std::vector<std::string> LogBuffer::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void RuntimeFree::operator()(JSRuntime* runtime) const {
    JS_FreeRuntime(runtime);
}

std::expected<JsRuntime, EngineError> new_runtime(const ScriptLimits& limits,
                                                  ScriptDeadline caller_deadline) {
    JsRuntime made;
    made.runtime.reset(JS_NewRuntime());
    if (!made.runtime) {
        return std::unexpected(
            EngineError::script("starting JS runtime: the engine could not allocate a runtime"));
    }
    JS_SetMemoryLimit(made.runtime.get(), limits.memory_bytes);
    // The handler gets a raw pointer to this object. Keeping it on the heap leaves its address
    // unchanged when JsRuntime is moved out to the caller, and it is declared before the runtime
    // there, so it is destroyed after it.
    made.interrupt = std::make_unique<JsRuntime::Interrupt>();
    made.interrupt->deadline = Clock::now() + limits.interrupt_after;
    // With an interrupt_after of 5 s and a caller deadline 3 s away, the deadline becomes the
    // caller's and `callers` is set; run_program needs that flag to tell whose limit ended the
    // run. On a tie the runtime's own limit stands.
    if (caller_deadline && *caller_deadline < made.interrupt->deadline) {
        made.interrupt->deadline = *caller_deadline;
        made.interrupt->callers = true;
    }
    JS_SetInterruptHandler(made.runtime.get(), &interrupt_check, made.interrupt.get());
    return made;
}

std::expected<void, EngineError> bind_map(JSContext* context, JSValue target, std::string_view name,
                                          const TextMap& map, FailureKind kind) {
    JSValue object = JS_NewObject(context);
    if (JS_IsException(object)) {
        return std::unexpected(
            failure_of(kind, fmt::format("building {}: {}", name, pending_exception(context))));
    }
    for (const auto& [key, value] : map) {
        const JSValue text = JS_NewStringLen(context, value.data(), value.size());
        // The key may hold any bytes, NUL included: set it through an atom.
        const JSAtom atom = JS_NewAtomLen(context, key.data(), key.size());
        // JS_SetProperty takes over `text` whether or not it succeeds, so the failure path below
        // frees only the object. The -1 covers a text or key that could not be created, where the
        // engine already has an exception pending for the message.
        const int set = JS_IsException(text) || atom == JS_ATOM_NULL
                            ? -1
                            : JS_SetProperty(context, object, atom, text);
        if (atom != JS_ATOM_NULL) JS_FreeAtom(context, atom);
        if (set < 0) {
            JS_FreeValue(context, object);
            return std::unexpected(
                failure_of(kind, fmt::format("building {}: {}", name, pending_exception(context))));
        }
    }
    // JS_SetPropertyStr needs a NUL-terminated name, which a string_view does not promise.
    const std::string property(name);
    // The object's reference passes to this call even on failure, so freeing it afterwards would
    // be a double free.
    if (JS_SetPropertyStr(context, target, property.c_str(), object) < 0) {
        return std::unexpected(
            failure_of(kind, fmt::format("binding {}: {}", name, pending_exception(context))));
    }
    return {};
}

std::expected<void, EngineError> bind_text(JSContext* context, JSValue target, const char* name,
                                           std::string_view value, std::string_view what,
                                           FailureKind kind) {
    const JSValue text = JS_NewStringLen(context, value.data(), value.size());
    if (JS_IsException(text) || JS_SetPropertyStr(context, target, name, text) < 0) {
        return std::unexpected(
            failure_of(kind, fmt::format("binding {}: {}", what, pending_exception(context))));
    }
    return {};
}

std::expected<void, EngineError> bind_host_functions(JSContext* context, JSValue target,
                                                     std::shared_ptr<LogBuffer> log,
                                                     FailureKind kind) {
    // The log can only be attached once the context's opaque pointer is set. Without a HostState
    // the functions are still installed, but __qv_log then discards its lines.
    if (auto* host = static_cast<HostState*>(JS_GetContextOpaque(context))) host->log = log;
    struct Binding {
        const char* global;
        const char* what;
        JSCFunction* function;
        int arguments;
    };
    // `global` is the name scripts see, while `what` is the one used in errors: a failure to
    // install __fetch reads "binding fetch: ...".
    static constexpr Binding kBindings[] = {
        {"__fetch", "fetch", &host_fetch, 2},
        {"__qv_call", "qv", &host_qv_call, 2},
        {"__qv_log", "log", &host_qv_log, 1},
    };
    for (const Binding& binding : kBindings) {
        const JSValue function =
            JS_NewCFunction(context, binding.function, binding.global, binding.arguments);
        if (JS_IsException(function) ||
            JS_SetPropertyStr(context, target, binding.global, function) < 0) {
            return std::unexpected(failure_of(
                kind, fmt::format("binding {}: {}", binding.what, pending_exception(context))));
        }
    }
    return {};
}

std::expected<void, EngineError> bind_globals(JSContext* context, JSValue global,
                                              const ScriptBindings& bindings,
                                              std::shared_ptr<LogBuffer> log) {
    // Static because the lambda returns a reference to it for an absent map.
    static const TextMap kEmpty;
    const auto or_empty = [](const TextMap* map) -> const TextMap& { return map ? *map : kEmpty; };
    if (auto done = bind_map(context, global, "__vars", or_empty(bindings.variables)); !done)
        return done;
    if (auto done = bind_map(context, global, "__env", or_empty(bindings.environment)); !done)
        return done;
    if (auto done = bind_map(context, global, "__secrets", or_empty(bindings.secrets)); !done)
        return done;
    // An absent request or response leaves its global undefined, unlike an absent map, which
    // becomes an empty object.
    if (bindings.request) {
        if (auto done = bind_text(context, global, "__request", *bindings.request, "request");
            !done)
            return done;
    }
    if (bindings.response) {
        if (auto done = bind_text(context, global, "__response", *bindings.response, "response");
            !done)
            return done;
    }
    return bind_host_functions(context, global, std::move(log), FailureKind::script);
}

// The caller keeps ownership of `thrown`. Reading its text or its stack may run script code that
// throws again; such secondary errors are dropped so that the original failure is still reported.
std::string describe_exception(JSContext* context, JSValue thrown) {
    std::string text = text_of(context, thrown);
    if (JS_IsObject(thrown)) {
        const Owned stack(context, JS_GetPropertyStr(context, thrown, "stack"));
        if (JS_IsException(stack.get())) {
            JS_FreeValue(context, JS_GetException(context));
        } else if (JS_IsString(stack.get())) {
            std::string frames = text_of(context, stack.get());
            while (!frames.empty() && frames.back() == '\n')
                frames.pop_back();
            if (!frames.empty()) {
                text += '\n';
                text += frames;
            }
        }
    }
    return text;
}

RunOutcome run_program(std::string_view program, std::string_view label, const GlobalsBinder& bind,
                       const ThrownFailure& thrown, FailureKind kind, const ScriptLimits& limits,
                       ScriptDeadline caller_deadline) {
    auto log = std::make_shared<LogBuffer>();
    // For failures before anything could be logged, hence the empty log list.
    const auto fail = [&](EngineError error) { return RunOutcome{std::unexpected(error), {}}; };

    auto runtime = new_runtime(limits, caller_deadline);
    if (!runtime) return fail(std::move(runtime.error()));
    // Declared after the runtime so that it is freed first, as QuickJS requires. The fetches, and
    // the values owned further down, are in turn released before the context they belong to.
    const std::unique_ptr<JSContext, ContextFree> context(JS_NewContext(runtime->runtime.get()));
    if (!context) {
        return fail(
            failure_of(kind, "starting JS context: the engine could not allocate a context"));
    }
    JSContext* ctx = context.get();

    const Clock::time_point own_deadline = Clock::now() + limits.time_out;
    Clock::time_point deadline = own_deadline;
    if (caller_deadline && *caller_deadline < deadline) deadline = *caller_deadline;
    // Whether the caller's deadline, rather than a limit of the run's own,
    // has ended the run.
    const auto caller_stopped = [&] {
        // Say the run's own time-out is 30 s, interrupt_after is 5 s and the caller's deadline is
        // 3 s away: once those 3 s have passed, all the conditions hold and the run ends as a
        // Timeout. A program interrupted at its own 5 s with the caller's deadline at 10 s stays
        // an ordinary failure.
        return caller_deadline && Clock::now() >= *caller_deadline &&
               *caller_deadline < own_deadline && runtime->interrupt->callers;
    };

    // A fetch cut by the deadline ends a little after it, so that the run
    // reports its time-out rather than a failed fetch that it went on past.
    ScriptFetches fetches(ctx, deadline + std::chrono::milliseconds(50), limits.memory_bytes);
    HostState host;
    host.fetches = &fetches;
    JS_SetContextOpaque(ctx, &host);

    const auto finish = [&](std::expected<std::string, EngineError> result) {
        return RunOutcome{std::move(result), log->lines()};
    };
    const auto stopped_by_caller = [&] {
        return finish(std::unexpected(
            EngineError::timeout(fmt::format("{} was stopped at its caller's deadline", label))));
    };
    // The limit is rounded up to whole seconds, so a time_out of 1500 ms is reported as 2s.
    const auto timed_out = [&] {
        if (caller_stopped()) return stopped_by_caller();
        return finish(std::unexpected(EngineError::script(
            fmt::format("{} exceeded the {}s time limit", label,
                        std::chrono::ceil<std::chrono::seconds>(limits.time_out).count()))));
    };
    // Takes over `exception` and frees it once it is described. The caller's deadline is tested
    // before the program is blamed, because an interrupt at that deadline also surfaces here as a
    // thrown error.
    const auto threw = [&](JSValue exception) {
        std::string description = describe_exception(ctx, exception);
        JS_FreeValue(ctx, exception);
        if (caller_stopped()) return stopped_by_caller();
        return finish(std::unexpected(thrown(std::move(description))));
    };

    {
        const Owned global(ctx, JS_GetGlobalObject(ctx));
        if (auto bound = bind(ctx, global.get(), log); !bound)
            return finish(std::unexpected(std::move(bound.error())));
    }

    // The program text must end in a NUL for the engine's parser.
    const std::string source(program);
    const Owned promise(ctx, JS_Eval(ctx, source.c_str(), source.size(), "eval_script",
                                     JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (JS_IsException(promise.get())) return threw(JS_GetException(ctx));

    std::size_t jobs_run = 0;
    // Each turn looks at the promise first, so an answer that is already there is returned even if
    // the deadline has just passed. Then come the deadline, one job, and waiting for a fetch, in
    // that order; running a single job per turn lets the deadline be checked between jobs.
    for (;;) {
        if (!JS_IsPromise(promise.get())) {
            // Not a promise: the value itself is the answer.
            if (!JS_IsString(promise.get())) break;
            return finish(text_of(ctx, promise.get()));
        }
        const JSPromiseStateEnum state = JS_PromiseState(ctx, promise.get());
        if (state == JS_PROMISE_FULFILLED) {
            const Owned value(ctx, JS_PromiseResult(ctx, promise.get()));
            if (!JS_IsString(value.get())) break;
            return finish(text_of(ctx, value.get()));
        }
        if (state == JS_PROMISE_REJECTED) return threw(JS_PromiseResult(ctx, promise.get()));
        if (Clock::now() >= deadline) return timed_out();
        if (JS_IsJobPending(runtime->runtime.get())) {
            JSContext* job_context = nullptr;
            // A negative result means that the job itself threw, as an interrupted one does. The
            // exception is taken from the context the job ran in, when the engine names one.
            if (JS_ExecutePendingJob(runtime->runtime.get(), &job_context) < 0)
                return threw(JS_GetException(job_context ? job_context : ctx));
            // A script that keeps queueing jobs must not starve its fetches.
            if (++jobs_run % 256 == 0 && fetches.busy()) fetches.run(Clock::now());
            continue;
        }
        if (fetches.busy()) {
            // Nothing to run until an exchange ends: wait for one.
            fetches.run(deadline);
            continue;
        }
        // Nothing is left that could settle the promise: the run waits out
        // its time-out, as a script awaiting a promise that never settles.
        std::this_thread::sleep_until(deadline);
        return timed_out();
    }
    // Reached when the program's value, or what its promise resolved to, is not a string, for
    // example the number 42. It is not converted, since callers expect a text the program wrote
    // itself.
    return finish(std::unexpected(EngineError::script(fmt::format(
        "{} did not answer with a text (the program must resolve to a string)", label))));
}

RunOutcome run_js(std::string_view program, std::string_view label, const ScriptBindings& bindings,
                  const ScriptLimits& limits, ScriptDeadline caller_deadline) {
    // The binder holds `bindings` by reference, which is enough because run_program calls it
    // before returning.
    return run_program(
        program, label,
        [&](JSContext* context, JSValue global, const std::shared_ptr<LogBuffer>& log) {
            return bind_globals(context, global, bindings, log);
        },
        [](std::string description) { return EngineError::script(std::move(description)); },
        FailureKind::script, limits, caller_deadline);
}

}  // namespace quorvel::engine::script
