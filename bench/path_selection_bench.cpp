// Selection over large JSON and XML responses. Each benchmark runs at
// several sizes; time per element should stay flat as the size grows (the
// walk is linear), which the reported items/s makes easy to compare. Past a
// few megabytes of document, cache misses raise the time per element for
// parsing and walking alike; to see the work itself, count instructions by
// running one benchmark (--benchmark_filter='BM_JsonDescendantNoMatch/80000$'
// --benchmark_min_time=0.001) under valgrind --tool=callgrind with
// --toggle-collect='quorvel::engine::path::select(*'.

#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/engine/path/selection.hpp"

namespace {

using quorvel::engine::path::Document;
using quorvel::engine::path::parse_document;
using quorvel::engine::path::select;

// {"items":[{"id":0,"name":"n0","tags":["a","b"]}, ...]}
std::string json_body(std::int64_t n) {
    std::string body = R"({"items":[)";
    for (std::int64_t i = 0; i < n; ++i) {
        if (i > 0) body += ',';
        body += R"({"id":)" + std::to_string(i) + R"(,"name":"n)" + std::to_string(i) +
                R"(","tags":["a","b"]})";
    }
    body += "]}";
    return body;
}

// <order><line sku="s0"><qty>1</qty></line> ... </order>
std::string xml_body(std::int64_t n) {
    std::string body = "<order>";
    for (std::int64_t i = 0; i < n; ++i) {
        body += R"(<line sku="s)" + std::to_string(i) + R"("><qty>1</qty></line>)";
    }
    body += "</order>";
    return body;
}

void run(benchmark::State& state, const Document& document, const char* path) {
    for (auto _ : state) {
        auto selection = select(document, path);
        benchmark::DoNotOptimize(selection);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_JsonWildcardField(benchmark::State& state) {
    const auto document = parse_document(json_body(state.range(0)));
    run(state, *document, "items[*].id");
}

void BM_JsonDescendant(benchmark::State& state) {
    const auto document = parse_document(json_body(state.range(0)));
    run(state, *document, "..name");
}

void BM_JsonParse(benchmark::State& state) {
    const std::string body = json_body(state.range(0));
    for (auto _ : state) {
        auto document = parse_document(body);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_XmlAllAttributes(benchmark::State& state) {
    const auto document = parse_document(xml_body(state.range(0)));
    run(state, *document, "/order/line[*]/@sku");
}

void BM_XmlDescendant(benchmark::State& state) {
    const auto document = parse_document(xml_body(state.range(0)));
    run(state, *document, "//qty");
}

// Position predicates group by parent location: one group per line here.
void BM_XmlFirstPerParent(benchmark::State& state) {
    const auto document = parse_document(xml_body(state.range(0)));
    run(state, *document, "//line/qty[1]");
}

// No node matches, so the whole document is walked at every size.
void BM_JsonDescendantNoMatch(benchmark::State& state) {
    const auto document = parse_document(json_body(state.range(0)));
    run(state, *document, "..missing");
}

void BM_XmlDescendantNoMatch(benchmark::State& state) {
    const auto document = parse_document(xml_body(state.range(0)));
    run(state, *document, "//missing");
}

void BM_XmlParse(benchmark::State& state) {
    const std::string body = xml_body(state.range(0));
    for (auto _ : state) {
        auto document = parse_document(body);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A path of many steps over a small document: reading the path dominates,
// so the time per step shows whether each reader reads in one pass.
void read_long_path(benchmark::State& state, const std::string& step, const char* lead) {
    const auto document = parse_document(R"({"a":1})");
    std::string path = lead;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        path += step;
    for (auto _ : state) {
        auto selection = select(*document, path);
        benchmark::DoNotOptimize(selection);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DottedLongPath(benchmark::State& state) {
    read_long_path(state, ".a", "$");
}

void BM_BracketLongPath(benchmark::State& state) {
    read_long_path(state, "['a']", "$");
}

void BM_XPathLongPath(benchmark::State& state) {
    read_long_path(state, "/a", "");
}

// Selections that keep every element stay within the 20000-node step cap;
// whole-document walks and parsing go well beyond it.
#define CAPPED_SIZES RangeMultiplier(2)->Range(1250, 20000)->Unit(benchmark::kMicrosecond)
#define FULL_SIZES RangeMultiplier(2)->Range(5000, 80000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_JsonWildcardField)->CAPPED_SIZES;
BENCHMARK(BM_JsonDescendant)->CAPPED_SIZES;
BENCHMARK(BM_XmlAllAttributes)->CAPPED_SIZES;
BENCHMARK(BM_XmlDescendant)->CAPPED_SIZES;
BENCHMARK(BM_XmlFirstPerParent)->CAPPED_SIZES;
BENCHMARK(BM_JsonDescendantNoMatch)->FULL_SIZES;
BENCHMARK(BM_XmlDescendantNoMatch)->FULL_SIZES;
BENCHMARK(BM_JsonParse)->FULL_SIZES;
BENCHMARK(BM_XmlParse)->FULL_SIZES;
#define PATH_SIZES RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_DottedLongPath)->PATH_SIZES;
BENCHMARK(BM_BracketLongPath)->PATH_SIZES;
BENCHMARK(BM_XPathLongPath)->PATH_SIZES;

}  // namespace

BENCHMARK_MAIN();
