// Reading the 1,000-request chain of bench/run: its text into events by
// each reader, and the whole load (events, value tree, records) as the
// runner does it.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"
#include "yaml/yaml_readers.hpp"

namespace {

// The same text bench/run writes: flow-style request and assert nodes.
std::string long_chain_text(int requests) {
    // Passed to fmt::format as an argument, so its braces are not read as format fields and stay
    // single.
    const std::string checks =
        "[{source: status, op: eq, expected: \"200\"}, {source: body, path: $.ok, op: eq, "
        "expected: \"true\"}]";
    std::string text = "formatVersion: 3\nname: long\nnodes:\n";
    // Numbering starts at 1, and i serves as node id and x position alike: request ri sits at y 0
    // with its assert ai below it at y 1.
    for (int i = 1; i <= requests; ++i) {
        text += fmt::format(
            "  - {{id: r{0}, type: request, position: {{x: {0}, y: 0}}, request: {{collection: "
            "bench.yaml, name: item}}}}\n"
            "  - {{id: a{0}, type: assert, position: {{x: {0}, y: 1}}, assertions: {1}}}\n",
            i, checks);
    }
    text += "edges:\n";
    for (int i = 1; i <= requests; ++i) {
        text += fmt::format("  - {{id: c{0}, source: r{0}, target: a{0}}}\n", i);
        // The last assert has no following request, so its edge is left out; otherwise it would
        // name a node that does not exist. For 1000 requests this gives 2000 nodes and 1000 + 999
        // = 1999 edges.
        if (i < requests) {
            text += fmt::format(
                "  - {{id: e{0}, source: a{0}, target: r{1}, sourceHandle: pass}}\n", i, i + 1);
        }
    }
    return text;
}

// Built once, on the first call, and then shared by reference, so all four benchmarks read the
// same bytes without generating them again.
const std::string& chain_text() {
    static const std::string text = long_chain_text(1000);
    return text;
}

void BM_EventsByLibyaml(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = quorvel::schema::detail::read_with_libyaml(chain_text());
        benchmark::DoNotOptimize(doc.events.data());
    }
    // Total bytes over all iterations, from which the library derives a throughput; both event
    // benchmarks do this, so their readers compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chain_text().size()));
}
BENCHMARK(BM_EventsByLibyaml)->Unit(benchmark::kMillisecond);

// This reader may decline a text by returning nothing. A decline ends the benchmark with an error,
// because timing the early exit would make the reader look faster than it is.
void BM_EventsBySimpleReader(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = quorvel::schema::detail::read_simple_yaml(chain_text());
        if (!doc) {
            state.SkipWithError("the simple reader declined the chain");
            return;
        }
        benchmark::DoNotOptimize(doc->events.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chain_text().size()));
}
BENCHMARK(BM_EventsBySimpleReader)->Unit(benchmark::kMillisecond);

// The tree is a local of the loop body, so destroying it is timed along with building it.
void BM_EventsAndValueTree(benchmark::State& state) {
    for (auto _ : state) {
        auto tree = quorvel::schema::parse_value_tree(chain_text());
        if (!tree) {
            state.SkipWithError("the chain's tree was not built");
            return;
        }
        benchmark::DoNotOptimize(tree->kind());
    }
}
BENCHMARK(BM_EventsAndValueTree)->Unit(benchmark::kMillisecond);

// The result is tested before its record is touched, and a failed load stops the run, so the
// reported time covers successful loads only.
void BM_LoadChain(benchmark::State& state) {
    for (auto _ : state) {
        auto loaded = quorvel::schema::load_chain(chain_text());
        if (!loaded) {
            state.SkipWithError("the chain did not load");
            return;
        }
        benchmark::DoNotOptimize(loaded->record);
    }
}
BENCHMARK(BM_LoadChain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
