#pragma once
// The three functions through which a script reaches the engine, and the
// state of the run they act for (the context's opaque pointer).

#include <quickjs.h>

#include <memory>

#include "script/js_runtime.hpp"
#include "script/script_fetch.hpp"

namespace quorvel::engine::script {

struct HostState {
    std::shared_ptr<LogBuffer> log;
    ScriptFetches* fetches = nullptr;  // the run's fetches in flight
};

// __fetch(url, options JSON) → a promise of the outcome JSON text.
JSValue host_fetch(JSContext* context, JSValue self, int argc, JSValue* argv);
// __qv_call(operation, arguments JSON) → the answer JSON text.
JSValue host_qv_call(JSContext* context, JSValue self, int argc, JSValue* argv);
// __qv_log(line) → undefined.
JSValue host_qv_log(JSContext* context, JSValue self, int argc, JSValue* argv);

}  // namespace quorvel::engine::script
