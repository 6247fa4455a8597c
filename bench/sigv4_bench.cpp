// What AWS signing costs a request: a small request signed whole (URL
// parsing, the canonical query, headers, six HMAC-SHA-256 steps), beside
// copying the same request, which every signing pays too; and the hash
// throughput of a file body read in pieces. Aim: under 20 µs a small
// request.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_requests.hpp"
#include "quorvel/engine/auth/aws/sigv4.hpp"

namespace {

using namespace quorvel;

// The benchmarks share these parameters and the request from small_request. One only copies the
// request, one copies and signs it, and the last signs a request whose body is a large file.
// Signing works on a fresh copy each time, so every iteration starts from the same input, and
// subtracting BM_CopyRequest from BM_SignSmallRequest leaves the signing alone. The clock is read
// once before each signing loop, so all its iterations sign for the same moment.
const engine::auth::SigV4Params kParams{
    {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::string("session-token")},
    "eu-west-1",
    "execute-api"};

// Query parameters come from two places, two in the URL and two in the `query` field, and the
// space in "a b" gives the canonical query something to percent-encode.
schema::Request small_request() {
    schema::Request request =
        bench::json_post("small", "https://api.example.com/v1/items/42?expand=owner&page=2",
                         {{"Accept", "application/json"}, {"X-Trace", "trace-0001"}},
                         R"({"name":"kite","colour":"red"})");
    request.query = {{"filter", "a b"}, {"sort", "name"}};
    return request;
}

void BM_CopyRequest(benchmark::State& state) {
    const schema::Request request = small_request();
    for (auto _ : state) {
        schema::Request copy = request;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyRequest);

void BM_SignSmallRequest(benchmark::State& state) {
    const schema::Request request = small_request();
    const auto now = engine::auth::aws::WallClock::now();
    for (auto _ : state) {
        schema::Request copy = request;
        auto signed_ = engine::auth::aws::sign_request_at(copy, kParams, now);
        benchmark::DoNotOptimize(signed_);
    }
}
BENCHMARK(BM_SignSmallRequest);

void BM_HashFileBody(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string path = "/tmp/quorvel-sigv4-bench-body.bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::string block(1 << 20, 'x');
        // Writes blocks of 1 MiB and cuts the last one to fit: 64 MiB takes 64 full blocks, while
        // 1.5 MiB would take one full block and one half.
        for (std::size_t written = 0; written < size; written += block.size())
            std::fwrite(block.data(), 1, std::min(block.size(), size - written), file);
        // Closing flushes the buffered bytes, so the file is complete before the first signing
        // reads it.
        std::fclose(file);
    }
    schema::Request request = small_request();
    // The body holds the path, not the contents, so the copy made in each iteration stays small
    // beside the hashing.
    request.body = schema::Body{"", "", schema::BodyKind::file, {}, path};
    const auto now = engine::auth::aws::WallClock::now();
    for (auto _ : state) {
        schema::Request copy = request;
        auto signed_ = engine::auth::aws::sign_request_at(copy, kParams, now);
        benchmark::DoNotOptimize(signed_);
    }
    // Counting the file's size once per iteration turns the result into bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
    std::remove(path.c_str());
}
BENCHMARK(BM_HashFileBody)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
