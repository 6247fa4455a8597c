#pragma once
// The JavaScript runtime of hooks, script nodes and auth scripts (QuickJS-ng).
// Making one costs nothing: each script run creates its own engine runtime
// and context and frees them at its end, so a run without scripts never
// starts the JavaScript engine.

#include <chrono>
#include <cstddef>
#include <memory>

#include "quorvel/engine/script/script_runtime.hpp"

namespace quorvel::engine::script {

// The limits of one script run. The product runs with these values; tests
// shorten the two deadlines to stay fast.
struct ScriptLimits {
    std::size_t memory_bytes = std::size_t{64} << 20;
    // JavaScript still running this long after its runtime was made is
    // interrupted.
    std::chrono::steady_clock::duration interrupt_after = std::chrono::seconds(30);
    // A run whose program has not settled this long after evaluation began
    // fails with "{label} exceeded the 30s time limit".
    std::chrono::steady_clock::duration time_out = std::chrono::seconds(30);
};

std::shared_ptr<ScriptRuntime> make_js_script_runtime(ScriptLimits limits = {});

}  // namespace quorvel::engine::script
