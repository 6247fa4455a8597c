// What scripting costs: one pre-request hook run (its own JavaScript
// runtime and context made and freed, the prelude compiled, a qv call and a
// variable set), one script node run, and a chain of 1,000 request nodes
// with a pre-request hook on every request beside the same chain without
// hooks, over a keep-alive connection to the local peer. The hooked chain's
// extra time per request is the hook's cost on the send road.

#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_run.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/script/js_script_runtime.hpp"
#include "quorvel/testing/peer_process.hpp"

namespace {

using namespace quorvel;

// Two benchmarks call the script runtime directly; the other two go through chain_of_requests,
// which builds a straight chain of 1,000 request nodes once and then times whole runs of it. Those
// two differ only in the `hooked` flag, so the difference between their times, divided by
// kRequests, is the added cost of one hook. kHook serves both the direct hook run and the hooked
// chain and reads vars.item, so both callers must supply a variable named `item`.
constexpr int kRequests = 1000;
constexpr std::string_view kHook =
    "qv.setVar('signature', qv.hmac('sha256', 'key', vars.item));\n"
    "qv.log('signed', vars.item);";

// The runtime, the request text and the variables are made before the loop, so the time covers
// run_hook and the check of its result.
void BM_HookRun(benchmark::State& state) {
    const auto runtime = engine::script::make_js_script_runtime();
    const std::optional<std::string> request =
        std::string(R"({"name":"echo","method":"GET","url":"/echo/x"})");
    const std::optional<std::string> no_response;
    const std::map<std::string, std::string> vars{{"item", "x"}};
    for (auto _ : state) {
        auto result = runtime->run_hook(
            engine::script::HookCall{"pre", kHook, request, no_response, vars, nullptr});
        // kHook sets one variable, `signature`, so one entry is expected here; a hook edited to
        // set more needs this count changed with it.
        if (!result || result->set_vars.size() != 1) state.SkipWithError("the hook failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_HookRun)->Unit(benchmark::kMicrosecond);

void BM_ScriptNodeRun(benchmark::State& state) {
    const auto runtime = engine::script::make_js_script_runtime();
    const std::map<std::string, std::string> vars{{"n", "21"}};
    for (auto _ : state) {
        auto result = runtime->run_script_node(engine::script::ScriptNodeCall{
            "async function run(vars) { return {doubled: Number(vars.n) * 2}; }", vars, "result",
            std::nullopt});
        // Variables go in and come out as text: "21" becomes the number 21 in the script, is
        // doubled, and is compared here as the string "42".
        if (!result || result->vars.at("doubled") != "42") state.SkipWithError("the node failed");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScriptNodeRun)->Unit(benchmark::kMicrosecond);

void chain_of_requests(benchmark::State& state, bool hooked) {
    engine::Engine engine({.script_runtime = engine::script::make_js_script_runtime()});
    schema::Request request;
    request.name = "echo";
    const auto& peer = testing::shared_peer();
    if (!peer) {
        state.SkipWithError(peer.error().message.c_str());
        return;
    }
    // The placeholder is left in the URL and filled from the environment below during each run,
    // giving /echo/x.
    request.url = peer->url("http", "/echo/{{item}}");
    // The hook has to be in place before `shared` is made from the request, since every node sends
    // through `shared`.
    if (hooked) request.scripts = schema::RequestScripts{std::string(kHook), std::nullopt};
    schema::Chain chain;
    chain.name = "bench";
    engine::chain::RequestMap requests;
    const engine::chain::SharedRequest shared(request);
    for (int i = 0; i < kRequests; ++i) {
        schema::ChainNode send;
        send.id = "r" + std::to_string(i);
        send.type = schema::ChainNodeKind::request;
        // Each node but the last gets an edge to its successor: r0 to r1, up to r998 to r999, so
        // 1,000 nodes have 999 edges.
        if (i + 1 < kRequests)
            chain.edges.push_back(
                {send.id + ">", send.id, "r" + std::to_string(i + 1), std::nullopt});
        requests[send.id] = shared;
        // Moved last, because the edge and the map entry above still read send.id.
        chain.nodes.push_back(std::move(send));
    }
    const schema::Environment environment{"bench", {{"item", "x"}}};
    const engine::chain::NodeSendContext contexts;
    for (auto _ : state) {
        auto run = engine::run_chain(engine, chain, requests, environment, contexts);
        // A passed outcome is not enough: the run must also hold one record per node.
        if (!run || run->outcome != engine::chain::ChainOutcome::passed ||
            run->records.size() != kRequests) {
            state.SkipWithError("the chain did not pass");
        }
        benchmark::DoNotOptimize(run);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_ChainWithoutHooks(benchmark::State& state) {
    chain_of_requests(state, false);
}
// One iteration is already 1,000 requests, so the count is fixed at three.
BENCHMARK(BM_ChainWithoutHooks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChainWithAPreRequestHookOnEveryRequest(benchmark::State& state) {
    chain_of_requests(state, true);
}
BENCHMARK(BM_ChainWithAPreRequestHookOnEveryRequest)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
