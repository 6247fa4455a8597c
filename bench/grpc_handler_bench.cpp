// 1,000 sequential unary gRPC calls to the local peer against 1,000 HTTP/2
// POSTs of the same bytes through the HTTP handler (h2c with prior
// knowledge, where the HTTP handler also opens a connection per request).
// The first gRPC call also decodes the descriptor set; its cost is
// reported on its own. Goal: the gRPC loop within 2x of the HTTP/2 loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"
#include "quorvel/testing/peer_process.hpp"

namespace {

using quorvel::engine::protocol::http::HttpProtocol;
using quorvel::testing::PeerProcess;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;
const std::string kMessage = R"({"text":"benchmark payload of a few dozen bytes"})";

// The peers of the tests, started from the source tree on first use.
constexpr auto peer = &quorvel::testing::started_peer;

quorvel::schema::Request grpc_call() {
    quorvel::schema::Request r;
    r.name = "bench";
    r.protocol = quorvel::schema::Protocol::grpc;
    r.url = "grpc://127.0.0.1:" + std::to_string(peer()->port("grpc"));
    quorvel::schema::GrpcCall call;
    call.descriptor_source = quorvel::schema::GrpcDescriptorSource::descriptorSet;
    call.descriptor_set_path = peer()->protoset_file();
    call.service = "quorvel.peer.v1.Echo";
    call.method = "Say";
    call.message = kMessage;
    r.grpc = std::move(call);
    return r;
}

quorvel::schema::Request http2_post() {
    quorvel::schema::Request r;
    r.name = "bench";
    r.method = quorvel::schema::HttpMethod::POST;
    r.url = peer()->url("h2c", "/echo");
    r.body = quorvel::schema::Body{};
    r.body->content_type = "application/json";
    r.body->content = kMessage;
    r.settings = quorvel::schema::SendSettings{.http_version = quorvel::schema::HttpVersion::http2};
    return r;
}

template <class Handler>
bool loop(Handler& handler, const quorvel::schema::Request& request) {
    for (int i = 0; i < kCalls; ++i) {
        auto response = handler.send(request);
        if (!response || response->status != 200) return false;
    }
    return true;
}

void BM_GrpcOverHttp2Ratio(benchmark::State& state) {
    if (!peer()) return state.SkipWithError("the peers did not start");
    auto grpc = quorvel::engine::protocol::make_handlers().grpc();
    HttpProtocol http;
    const auto call = grpc_call();
    const auto post = http2_post();
    const auto first_start = Clock::now();
    if (!grpc->send(call)) return state.SkipWithError("the first gRPC call failed");
    const double first_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
    const auto second_start = Clock::now();
    grpc->send(call);
    const double second_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - second_start).count();
    double grpc_best = 1e9, http_best = 1e9;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!loop(http, post)) return state.SkipWithError("an HTTP/2 POST failed");
        const auto t1 = Clock::now();
        if (!loop(*grpc, call)) return state.SkipWithError("a gRPC call failed");
        const auto t2 = Clock::now();
        http_best = std::min(http_best, std::chrono::duration<double>(t1 - t0).count());
        grpc_best = std::min(grpc_best, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["grpc_ms_per_1000"] = grpc_best * 1000;
    state.counters["http2_ms_per_1000"] = http_best * 1000;
    state.counters["ratio"] = grpc_best / http_best;
    state.counters["first_call_ms"] = first_ms;
    state.counters["second_call_ms"] = second_ms;
}

BENCHMARK(BM_GrpcOverHttp2Ratio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
