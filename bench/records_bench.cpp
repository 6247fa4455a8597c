// Reading a large collection file through both roads: the versioned
// loaders' value tree (parse, then read the record from the tree) and the
// text reader straight from the events. Items are requests, so the rate is
// requests per second; comparing 1,000 with 10,000 shows whether reading
// stays linear in the size of the file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "quorvel/schema/records/records.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"

namespace {

using namespace quorvel::schema;

// A collection of `count` requests of the shape a real workspace holds:
// query and headers, a JSON body, tests, settings and an auth choice.
std::string collection_text(int count) {
    std::string text = "formatVersion: 2\nname: generated\nrequests:\n";
    for (int i = 0; i < count; ++i) {
        text += fmt::format(
            "  - name: request-{0}\n"
            "    method: POST\n"
            "    url: \"{{{{baseUrl}}}}/orders/{0}\"\n"
            "    query:\n"
            "      page: \"{1}\"\n"
            "      limit: \"50\"\n"
            "    headers:\n"
            "      Accept: application/json\n"
            "      X-Request-Id: req-{0}\n"
            "    body:\n"
            "      contentType: application/json\n"
            "      content: |\n"
            "        {{\"id\": {0}, \"sku\": \"A-{0}\", \"qty\": 2}}\n"
            "    auth:\n"
            "      provider: shop-oauth\n"
            "      sender: alice\n"
            "    tests:\n"
            "      - source: status\n"
            "        op: eq\n"
            "        expected: \"200\"\n"
            "      - source: body\n"
            "        path: $.id\n"
            "        op: exists\n"
            "    settings:\n"
            "      timeoutMs: 5000\n"
            "      followRedirects: false\n",
            i, i % 7);
    }
    text +=
        "environments:\n  - name: local\n    variables:\n      baseUrl: http://127.0.0.1:8080\n";
    return text;
}

void BM_TreeRoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = collection_text(count);
    for (auto _ : state) {
        auto tree = parse_value_tree(text);
        if (!tree) {
            state.SkipWithError(tree.error().display().c_str());
            return;
        }
        auto c = read_record_from_tree<Collection>(std::move(*tree));
        if (!c || c->requests.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("collection not read");
            return;
        }
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_TextRoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = collection_text(count);
    for (auto _ : state) {
        auto c = read_record_from_text<Collection>(text);
        if (!c || c->requests.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError(c ? "collection not read" : c.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The record readers alone, over events parsed once: what the two roads
// cost beyond the YAML parser itself.
void BM_EventsToTree(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const YamlDocument doc = parse_document(collection_text(count));
    for (auto _ : state) {
        auto tree = build_value_tree(doc);
        auto c = read_record_from_tree<Collection>(std::move(*tree));
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_EventsToRecord(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const YamlDocument doc = parse_document(collection_text(count));
    for (auto _ : state) {
        auto c = read_record_from_document<Collection>(doc);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ParseOnly(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = collection_text(count);
    for (auto _ : state) {
        auto doc = parse_document(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_TreeRoad)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRoad)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsToTree)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsToRecord)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
