// What the chain executor adds to sending: a chain of 1000 request nodes,
// each followed by an assert node, run through Engine's run_chain and the
// engine's own HTTP handler, against 1000 bare sends of the same request
// through the same kind of handler, over a keep-alive connection to the
// local peer. The ratio of the two times is the executor's (and the send
// road's) own cost.
//
// The peer's time swamps ours and varies with the machine's load, so the
// same pair also runs over a handler that answers at once with the peer's
// echo: there the difference per node is the executor's own work alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_run.hpp"
#include "quorvel/engine/core/engine.hpp"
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

schema::Request echo_request(std::string url) {
    schema::Request request;
    request.name = "echo";
    request.url = std::move(url);
    return request;
}

// Answers every send with what the peer's echo answers for /echo/x, without
// a connection.
class InstantEcho final : public engine::HttpHandler {
  public:
    engine::SendResult send(const schema::Request& request) override { return reply(request); }
    engine::SendResult send_with(const schema::Request& request,
                                 const engine::SendContext&) override {
        return reply(request);
    }
    void set_options(engine::SendOptions options) override { options_ = std::move(options); }
    engine::SendOptions options() const override { return options_; }
    std::vector<engine::JarCookie> cookies() const override { return {}; }

  private:
    static engine::EngineResponse reply(const schema::Request& request) {
        engine::EngineResponse response;
        response.status = 200;
        response.headers = {{"content-type", "application/json"},
                            {"content-length", "402"},
                            {"connection", "keep-alive"},
                            {"keep-alive", "timeout=30"}};
        response.body =
            R"({"listener":"http","protocol":"http/1.1","method":"GET","path":"/echo/x",)"
            R"("url":"/echo/x","rawQuery":"","query":{},"authority":"127.0.0.1:35403",)"
            R"("headers":{"host":"127.0.0.1:35403","user-agent":"quorvel","accept":"*/*"},)"
            R"("headerList":[["Host","127.0.0.1:35403"],["User-Agent","quorvel"],)"
            R"(["Accept","*/*"]],"bodyBytes":0,"body":"","secure":false,"clientCert":null,)"
            R"("connection":1,"remotePort":51462})";
        response.request = request;
        return response;
    }
    engine::SendOptions options_;
};

void bare_requests(benchmark::State& state, engine::HttpHandler& http,
                   const schema::Request& request) {
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto sent = http.send(request);
            if (!sent || sent->status != 200) state.SkipWithError("send failed");
            benchmark::DoNotOptimize(sent);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void chain_of_requests_and_asserts(benchmark::State& state,
                                   std::shared_ptr<engine::HttpHandler> http,
                                   const schema::Request& request) {
    engine::Engine engine({.handlers = engine::protocol::make_handlers({.http = std::move(http)})});
    schema::Chain chain;
    chain.name = "bench";
    RequestMap requests;
    const engine::chain::SharedRequest shared(request);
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
        requests[send.id] = shared;
        chain.nodes.push_back(std::move(send));
        chain.nodes.push_back(std::move(check));
    }
    const schema::Environment environment{"bench", {{"item", "x"}}};
    const engine::chain::NodeSendContext contexts;
    for (auto _ : state) {
        auto run = engine::run_chain(engine, chain, requests, environment, contexts);
        if (!run || run->outcome != engine::chain::ChainOutcome::passed ||
            run->records.size() != 2 * kRequests) {
            state.SkipWithError("the chain did not pass");
        }
        benchmark::DoNotOptimize(run);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_BareRequests(benchmark::State& state) {
    const auto http = engine::protocol::make_handlers().http();
    bare_requests(state, *http, echo_request(peer().url("http", "/echo/x")));
}

void BM_ChainOfRequestsAndAsserts(benchmark::State& state) {
    chain_of_requests_and_asserts(state, engine::protocol::make_handlers().http(),
                                  echo_request(peer().url("http", "/echo/{{item}}")));
}

// The same sends through the Engine's send road, without a chain: splits
// the chain's extra time between the road and the executor.
void BM_EngineSends(benchmark::State& state) {
    engine::Engine engine;
    const auto request = echo_request(peer().url("http", "/echo/{{item}}"));
    const schema::Environment environment{"bench", {{"item", "x"}}};
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto sent = engine.send(request, environment, {}, {}, {});
            if (!sent || sent->response.status != 200) state.SkipWithError("send failed");
            benchmark::DoNotOptimize(sent);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_BareInstantRequests(benchmark::State& state) {
    InstantEcho http;
    bare_requests(state, http, echo_request("http://127.0.0.1:9/echo/x"));
}

void BM_ChainOfInstantRequestsAndAsserts(benchmark::State& state) {
    chain_of_requests_and_asserts(state, std::make_shared<InstantEcho>(),
                                  echo_request("http://127.0.0.1:9/echo/{{item}}"));
}

// The peer shares the machine with the benchmark: compare the medians of
// --benchmark_repetitions=5 (or more) --benchmark_report_aggregates_only=true;
// the "_min" rows show the least disturbed repetition.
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
BENCHMARK(BM_EngineSends)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_BareInstantRequests)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_ChainOfInstantRequestsAndAsserts)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
