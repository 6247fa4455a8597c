// Reading Kong and Envoy configurations of 1,000, 10,000 and 100,000
// routes, each route of its own service or cluster. The work is linear in
// the number of routes when the time per route (the reported items/s) stays
// flat from one size to the next; a lookup of every name among all names
// met so far would make it fall tenfold at each step. Past a few megabytes
// of text, allocation and cache misses raise the time per route; to see
// the work itself, count instructions of one size under valgrind
// --tool=callgrind with --toggle-collect='quorvel::engine::route::parse_envoy(*'
// (or parse_kong) and --benchmark_min_time=0.000001.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "route/gateway_config.hpp"

namespace {

using quorvel::engine::route::parse_envoy;
using quorvel::engine::route::parse_kong;

// Services with one nested route each, then as many top-level routes that
// name services of their own.
std::string kong_text(std::int64_t routes) {
    std::string text = "_format_version: \"3.0\"\nservices:\n";
    for (std::int64_t i = 0; i < routes / 2; ++i) {
        text += fmt::format(
            "  - {{name: s{0}, url: \"http://s{0}.internal:8080/base/{0}\", routes: [{{paths: "
            "[/api/{0}, \"~/items/{0}/(\\\\d+)$\"], strip_path: false}}]}}\n",
            i);
    }
    text += "routes:\n";
    for (std::int64_t i = routes / 2; i < routes; ++i)
        text += fmt::format("  - {{service: t{0}, paths: [/top/{0}]}}\n", i);
    return text;
}

// One virtual host whose routes each go to a cluster of their own, and the
// list of those clusters.
std::string envoy_text(std::int64_t routes) {
    std::string text = "static_resources:\n  clusters:\n";
    for (std::int64_t i = 0; i < routes; ++i)
        text += fmt::format("    - {{name: c{}}}\n", i);
    text += "  virtual_hosts:\n    - domains: [\"*\"]\n      routes:\n";
    for (std::int64_t i = 0; i < routes; ++i) {
        text += fmt::format(
            "        - {{match: {{prefix: /api/{0}/}}, route: {{cluster: c{0}, prefix_rewrite: "
            "/v{0}/}}}}\n",
            i);
    }
    return text;
}

template <typename Parse>
void read(benchmark::State& state, const std::string& text, Parse parse) {
    for (auto _ : state) {
        auto parsed = parse(text);
        if (!parsed) {
            state.SkipWithError(parsed.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(parsed->routes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadKong(benchmark::State& state) {
    read(state, kong_text(state.range(0)), parse_kong);
}
BENCHMARK(BM_ReadKong)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_ReadEnvoy(benchmark::State& state) {
    read(state, envoy_text(state.range(0)), parse_envoy);
}
BENCHMARK(BM_ReadEnvoy)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
