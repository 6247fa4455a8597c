// What the chain executor adds to sending: a chain of 1000 request nodes,
// each followed by an assert node, run through the Engine and its real HTTP
// handler, against 1000 bare sends of the same request through the same
// handler, over a keep-alive connection to the local peer. The ratio of the
// two times is the executor's (and the send road's) own cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../engine/tests/chain/real_http_handler.hpp"
#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_host.hpp"
#include "quorvel/testing/peer_process.hpp"

namespace {

using namespace quorvel;
using engine::chain::RequestMap;

constexpr int kRequests = 1000;

const testing::PeerProcess& peer() {
    static const auto started = testing::PeerProcess::start();
    if (!started) {
        std::fprintf(stderr, "cannot start the peers: %s\n", started.error().message.c_str());
        std::abort();
    }
    return *started;
}

schema::Request echo_request(std::string path) {
    schema::Request request;
    request.name = "echo";
    request.url = peer().url("http", path);
    return request;
}

void BM_BareRequests(benchmark::State& state) {
    engine::chain::testing::RealHttpHandler http;
    const auto request = echo_request("/echo/x");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto sent = http.send(request);
            if (!sent || sent->status != 200) state.SkipWithError("send failed");
            benchmark::DoNotOptimize(sent);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_ChainOfRequestsAndAsserts(benchmark::State& state) {
    auto http = std::make_shared<engine::chain::testing::RealHttpHandler>();
    engine::Engine engine(http);
    engine::chain::EngineChainHost host(
        engine, [](std::string_view) { return engine::chain::NodeSendContext{}; });
    schema::Chain chain;
    chain.name = "bench";
    RequestMap requests;
    const auto request = echo_request("/echo/{{item}}");
    for (int i = 0; i < kRequests; ++i) {
        schema::ChainNode send;
        send.id = "r" + std::to_string(i);
        send.type = schema::ChainNodeKind::request;
        schema::ChainNode check;
        check.id = "a" + std::to_string(i);
        check.type = schema::ChainNodeKind::assert_;
        check.assertions = {
            {schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "200"},
            {schema::AssertSource::body, "$.path", schema::AssertOp::eq, "/echo/{{item}}"}};
        chain.edges.push_back({send.id + ">" + check.id, send.id, check.id, std::nullopt});
        if (i + 1 < kRequests) {
            const std::string next = "r" + std::to_string(i + 1);
            chain.edges.push_back({check.id + ">" + next, check.id, next, "pass"});
        }
        requests[send.id] = request;
        chain.nodes.push_back(std::move(send));
        chain.nodes.push_back(std::move(check));
    }
    const schema::Environment environment{"bench", {{"item", "x"}}};
    for (auto _ : state) {
        auto run = engine::chain::run_chain(host, chain, requests, environment);
        if (!run || run->outcome != engine::chain::ChainOutcome::passed ||
            run->records.size() != 2 * kRequests) {
            state.SkipWithError("the chain did not pass");
        }
        benchmark::DoNotOptimize(run);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The peer shares the machine with the benchmark: the fastest repetition is
// the least disturbed one. Compare the "_min" rows, ideally run with
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_BareRequests)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_ChainOfRequestsAndAsserts)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
