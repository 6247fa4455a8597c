// `secrets list` over a workspace of N requests, each with its own inline
// credential reference: collecting the distinct names and rendering the
// table must grow linearly with N (keyed lookups, no search per name).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "quorvel/runner/list/listing.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/secrets/env_secret_store.hpp"

namespace {

using quorvel::workspace::Workspace;

// `count` references spread over collections of 1000 requests.
Workspace workspace_with_references(int count) {
    Workspace ws;
    ws.collections.reserve(count / 1000 + 1);
    for (int i = 0; i < count; ++i) {
        if (i % 1000 == 0) {
            ws.collections.push_back({});
            ws.collections.back().collection.name = fmt::format("c{:03}", i / 1000);
            ws.collections.back().key = fmt::format("c{:03}.yaml", i / 1000);
        }
        quorvel::schema::Request request;
        request.name = fmt::format("r{}", i);
        request.auth.emplace();
        request.auth->inline_.emplace();
        request.auth->inline_->value_ref = fmt::format("token-{:06}", i);
        ws.collections.back().collection.requests.push_back(std::move(request));
    }
    return ws;
}

void BM_SecretsList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Workspace ws = workspace_with_references(count);
    const quorvel::workspace::secrets::EnvSecretStore store;
    for (auto _ : state) {
        auto names = quorvel::runner::declared_reference_names(ws);
        auto table = quorvel::runner::render_secrets(ws, store);
        if (names.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("a reference went missing");
            return;
        }
        benchmark::DoNotOptimize(table);
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_SecretsList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
