// 1,000 sequential requests to the local peer: through the HTTP handler and
// through a bare libcurl keep-alive loop over the same URL. The handler's
// extra work per request (client choice, request building, header and body
// collection, timing) should stay within 1.2x of the bare loop, on one TCP
// connection.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string>

#include "quorvel/engine/protocol/http/http_protocol.hpp"
#include "quorvel/testing/peer_process.hpp"

namespace {

using quorvel::engine::protocol::http::HttpProtocol;
using quorvel::testing::PeerProcess;

constexpr int kRequests = 1000;

// The peers of the tests, started from the source tree on first use.
constexpr auto peer = &quorvel::testing::started_peer;

std::string target() {
    return peer()->url("http", "/bytes/256");
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Returns the number of new connections made.
long bare_loop(const std::string& url) {
    CURL* h = curl_easy_init();
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    long connections = 0;
    for (int i = 0; i < kRequests; ++i) {
        body.clear();
        curl_easy_perform(h);
        long made = 0;
        curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made);
        connections += made;
    }
    curl_easy_cleanup(h);
    return connections;
}

long handler_loop(HttpProtocol& http, const std::string& url) {
    quorvel::schema::Request request;
    request.name = "bench";
    request.url = url;
    long connections = 0;
    for (int i = 0; i < kRequests; ++i) {
        auto response = http.send(request);
        if (!response || response->body.size() != 256) return -1;
        if (response->timing && response->timing->connect_ms) ++connections;
    }
    return connections;
}

void BM_BareLibcurlKeepAlive(benchmark::State& state) {
    if (!peer()) return state.SkipWithError("the peers did not start");
    long connections = 0;
    for (auto _ : state)
        connections = bare_loop(target());
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["requests"] = kRequests;
}

void BM_HttpHandler(benchmark::State& state) {
    if (!peer()) return state.SkipWithError("the peers did not start");
    HttpProtocol http;
    long connections = 0;  // over every iteration: the pool keeps one
    for (auto _ : state) {
        const long made = handler_loop(http, target());
        if (made < 0) return state.SkipWithError("a request failed");
        connections += made;
    }
    state.counters["connections"] = static_cast<double>(connections);
    state.counters["requests"] = kRequests;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Both loops in each iteration, alternating, so that both see the same load.
// The wall ratio compares the fastest loop of each (the peer and the
// machine's other work add noise only upwards); the CPU ratio compares this
// thread's CPU time, which the peer does not touch.
void BM_HandlerOverBareRatio(benchmark::State& state) {
    if (!peer()) return state.SkipWithError("the peers did not start");
    using Clock = std::chrono::steady_clock;
    HttpProtocol http;
    handler_loop(http, target());  // warm: the first connection
    double bare_best = 1e9, handler_best = 1e9, bare_cpu = 0, handler_cpu = 0;
    long handler_connections = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_seconds();
        bare_loop(target());
        const auto t1 = Clock::now();
        const double c1 = thread_cpu_seconds();
        handler_connections += handler_loop(http, target());
        const auto t2 = Clock::now();
        const double c2 = thread_cpu_seconds();
        bare_best = std::min(bare_best, std::chrono::duration<double>(t1 - t0).count());
        handler_best = std::min(handler_best, std::chrono::duration<double>(t2 - t1).count());
        bare_cpu += c1 - c0;
        handler_cpu += c2 - c1;
    }
    state.counters["wall_ratio"] = handler_best / bare_best;
    state.counters["cpu_ratio"] = bare_cpu > 0 ? handler_cpu / bare_cpu : 0;
    state.counters["handler_new_connections"] = static_cast<double>(handler_connections);
}

BENCHMARK(BM_BareLibcurlKeepAlive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HttpHandler)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandlerOverBareRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
