// Resolving and diffing a large generated API description: 2,000 operations
// per scale step over a few hundred shared schemas (some 5 MB of JSON at
// scale 1). The contract check's own work is parsing both documents,
// resolving them, reducing them to shapes and diffing; doubling the
// description must no more than double the time. Peak memory is reported
// as the process's maximum resident size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace {

using namespace quorvel::engine;

// Everything is measured on text that description_text generates from counters alone, so each run
// sees the same input. Its `changed` flag gives the second member of a pair, the live description,
// which differs from the baseline by a few altered and dropped operations. Two benchmarks take
// such a pair from text to diff, one through shape_of and one through endpoint_shape_of, and the
// rest time single phases with the earlier ones done before the loop. main either runs the
// benchmarks or writes the pair to disk.
constexpr int kSchemas = 300;
// Keep this even: description_text writes operations in pairs, so a total of 2,001 would also
// write operation 2,001, one past the end.
constexpr int kOperationsPerScale = 2000;

// The `parent` references form cycles, so whatever follows them must cope with recursion: Schema0
// points to Schema3, then Schema24, Schema171 and back to Schema0. No schema is its own parent.
// The doubled braces are fmt's escape for a single one.
std::string schema_text(int i) {
    return fmt::format(
        R"("Schema{0}": {{"type": "object", "description": "Shared schema number {0}, used by many operations of the generated description.", "required": ["id", "name"], "properties": {{
  "id": {{"type": "integer", "format": "int64", "description": "The identifier of the record."}},
  "name": {{"type": "string", "description": "A human-readable name of the record, shown in listings."}},
  "createdAt": {{"type": "string", "format": "date-time"}},
  "status": {{"type": "string", "enum": ["active", "pending", "retired", "archived"]}},
  "labels": {{"type": "array", "items": {{"type": "string"}}}},
  "score": {{"type": "number", "nullable": true}},
  "parent": {{"$ref": "#/components/schemas/Schema{1}"}},
  "owner": {{"$ref": "#/components/schemas/Owner"}}}}}})",
        i, (i * 7 + 3) % kSchemas);
}

// Even operations are `get` and odd ones `post`, which lets two neighbours share one path without
// a duplicate key. The success response refers to the schema after the one in the request body,
// wrapping at the end: operation 299 takes Schema299 and answers with Schema0.
std::string operation_text(int op, bool changed) {
    const int schema = op % kSchemas;
    // In the changed description every 97th operation has an integer `id` in place of a string. At
    // scale 1 that is 21 operations, of which operation 0 is dropped by description_text, leaving
    // 20.
    const char* id_type = changed && op % 97 == 0 ? "integer" : "string";
    return fmt::format(
        R"("{method}": {{"operationId": "op{op}", "summary": "Operation {op} of the generated description, which lists, reads or changes records of one kind", "description": "This operation exists to make the description as large as a real one: beside its summary and this text, it carries parameters, a request body and responses that refer to shared schema {schema}, as a real service's description would.", "tags": ["group{group}"],
  "parameters": [
    {{"name": "id", "in": "path", "required": true, "schema": {{"type": "{id_type}"}}}},
    {{"name": "limit", "in": "query", "schema": {{"type": "integer", "format": "int32"}}, "description": "How many records to return at most."}},
    {{"name": "X-Request-Id", "in": "header", "schema": {{"type": "string", "format": "uuid"}}, "description": "An identifier the caller chooses, echoed in logs and replies."}},
    {{"name": "offset", "in": "query", "schema": {{"type": "integer"}}, "description": "How many records to skip before the first one returned."}},
    {{"name": "sort", "in": "query", "schema": {{"type": "string", "enum": ["name", "createdAt", "score"]}}, "description": "The order of the records returned."}},
    {{"name": "fields", "in": "query", "schema": {{"type": "array", "items": {{"type": "string"}}}}, "description": "Which fields of each record to return; all of them when absent."}}],
  "requestBody": {{"required": true, "content": {{"application/json": {{"schema": {{"$ref": "#/components/schemas/Schema{schema}"}}}}}}}},
  "responses": {{
    "200": {{"description": "The record.", "content": {{"application/json": {{"schema": {{"$ref": "#/components/schemas/Schema{next}"}}}}}}}},
    "400": {{"description": "The request was not valid.", "content": {{"application/json": {{"schema": {{"$ref": "#/components/schemas/Problem"}}}}}}}},
    "404": {{"description": "No such record."}},
    "429": {{"description": "Too many requests: the caller should wait for the time the Retry-After header gives before it tries again."}},
    "500": {{"description": "The service failed; the reply carries a problem document.", "content": {{"application/json": {{"schema": {{"$ref": "#/components/schemas/Problem"}}}}}}}}}},
  "x-notes": "Generated operation {op}: its text stands for the prose a real description carries, examples and long explanations of what each parameter and response means to the caller, which limits apply, and which errors a caller should expect and retry, and how the service reports them in its problem documents."}})",
        fmt::arg("method", op % 2 == 0 ? "get" : "post"), fmt::arg("op", op),
        fmt::arg("schema", schema), fmt::arg("group", op % 40), fmt::arg("id_type", id_type),
        fmt::arg("next", (schema + 1) % kSchemas));
}

// The description at a scale; `changed` alters some operations and drops
// a few, so the diff has work to report.
std::string description_text(int scale, bool changed) {
    std::string out =
        R"({"openapi": "3.0.3", "info": {"title": "Generated", "version": "1"}, "servers": [{"url": "https://api.example.test/v1"}], "paths": {)";
    const int operations = kOperationsPerScale * scale;
    bool first = true;
    for (int op = 0; op < operations; op += 2) {
        // Drops a whole path, thus two operations: at scale 1, 8 of the 1,000 paths.
        if (changed && op % 250 == 0) continue;
        // A flag rather than a test for op > 0, because the changed description skips operation 0;
        // its first written path is operation 2, and a comma before it would make the JSON
        // invalid.
        if (!first) out += ",\n";
        first = false;
        // `op` is even here, so operations 4 and 5 become the `get` and `post` of
        // /resources/2/{id}.
        out += fmt::format(R"("/resources{}/{{id}}": {{{}, {}}})", op / 2,
                           operation_text(op, changed), operation_text(op + 1, changed));
    }
    out += R"(}, "components": {"schemas": {)";
    // Every schema can end in a comma because Owner and Problem always follow.
    for (int i = 0; i < kSchemas; ++i)
        out += schema_text(i) + ",\n";
    // A plain raw string that does not pass through fmt, so its braces are single, unlike those in
    // schema_text.
    out +=
        R"("Owner": {"type": "object", "properties": {"name": {"type": "string"}, "email": {"type": "string", "format": "email"}}},
"Problem": {"type": "object", "properties": {"code": {"type": "integer"}, "message": {"type": "string"}}}}}})";
    return out;
}

// The figure is a high-water mark of the whole process and never falls, so a benchmark also
// reports the peak of those run before it; filter to one benchmark to compare. Linux gives
// ru_maxrss in KiB, so 204,800 becomes 200 MiB.
double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// As check contract does it: the flat tree of the text, its shapes built
// from it, and the tree dropped once they are.
spec::ResolvedSchema shape_of(const std::string& text) {
    // The tree is a temporary that lives until the end of this statement, long enough for
    // contract_shapes to read it.
    return *spec::contract_shapes(*spec::read_plain_json_tree(text), "generated");
}

// The same shapes by the road through the general value and the endpoints.
spec::ResolvedSchema endpoint_shape_of(const std::string& text) {
    auto document = text::parse_json(text);
    auto resolved = spec::resolve_spec_document(*document);
    // Replaces the parsed value with an empty one before the shapes are built, so that the two
    // large values do not add to the peak together. `resolved` must therefore not depend on
    // `document`.
    document = spec::Json();
    return spec::ResolvedSchema::from_openapi(*resolved, "generated");
}

// What `check contract` does with the two documents once they are fetched.
void BM_ResolveAndDiff(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string baseline = description_text(scale, false);
    const std::string live = description_text(scale, true);
    std::size_t changes = 0;
    for (auto _ : state) {
        // Both shapes are temporaries built anew in each iteration, so the time covers two parses,
        // two reductions, the diff and the freeing of them all.
        const spec::SchemaDiff diff = spec::diff_schemas(shape_of(baseline), shape_of(live));
        changes = diff.changes.size();
        benchmark::DoNotOptimize(changes);
    }
    // The size is that of the live text alone, in units of a million bytes, while the peak is in
    // units of 1,048,576.
    state.counters["description_MB"] = static_cast<double>(live.size()) / 1e6;
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["peak_MiB"] = peak_mib();
}
// The arguments give 2,000 and 4,000 operations; the shared schemas stay at 300, so only the paths
// double.
BENCHMARK(BM_ResolveAndDiff)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes the same pair of texts as BM_ResolveAndDiff, so the two times compare the roads directly.
void BM_ResolveAndDiffThroughEndpoints(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::string baseline = description_text(scale, false);
    const std::string live = description_text(scale, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            spec::diff_schemas(endpoint_shape_of(baseline), endpoint_shape_of(live)));
    }
}
BENCHMARK(BM_ResolveAndDiffThroughEndpoints)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The phases on their own: parsing, resolving, reducing and diffing.
void BM_ParseJson(benchmark::State& state) {
    const std::string live = description_text(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(text::parse_json(live));
}
BENCHMARK(BM_ParseJson)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Resolve(benchmark::State& state) {
    // Parsed once outside the loop and const, so each iteration resolves the same unmodified
    // document.
    const auto document =
        text::parse_json(description_text(static_cast<int>(state.range(0)), true));
    for (auto _ : state)
        benchmark::DoNotOptimize(spec::resolve_spec_document(*document));
}
BENCHMARK(BM_Resolve)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShapesAndDiff(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    // The parsed value is a temporary that is gone after this statement; only the resolved
    // document is kept for the loop.
    const auto old_doc =
        spec::resolve_spec_document(*text::parse_json(description_text(scale, false)));
    const auto new_doc =
        spec::resolve_spec_document(*text::parse_json(description_text(scale, true)));
    for (auto _ : state) {
        // Reduces both documents again on every iteration, so the result is the cost of two
        // reductions and one diff, without parsing or resolving.
        benchmark::DoNotOptimize(
            spec::diff_schemas(spec::ResolvedSchema::from_openapi(*old_doc, "a"),
                               spec::ResolvedSchema::from_openapi(*new_doc, "b")));
    }
}
BENCHMARK(BM_ShapesAndDiff)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The live description read by the YAML reader, as it is when loaded from
// a URL or a file (one reader serves YAML and JSON).
void BM_ReadAsYaml(benchmark::State& state) {
    const std::string live = description_text(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        // The document is destroyed at the end of each iteration, so freeing it is part of the
        // time.
        auto document = spec::parse_document_text(live);
        benchmark::DoNotOptimize(document);
    }
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ReadAsYaml)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Binary mode writes the bytes exactly as generated and replaces an existing file. The directory
// has to exist, as fopen does not create it.
void write_text(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace

// `--write-descriptions DIR [SCALE]` writes baseline.json and live.json of
// that scale into DIR instead, for timing the whole `check contract`
// command on them.
int main(int argc, char** argv) {
    // Tested before the benchmark library sees the arguments, since it would reject this flag as
    // unrecognized. Without a directory the test fails and the flag is rejected in just that way,
    // with exit status 1.
    if (argc >= 3 && std::string_view(argv[1]) == "--write-descriptions") {
        // The scale defaults to 1. atoi gives 0 for text that is not a number, which yields a
        // description with no paths but all the schemas.
        const int scale = argc >= 4 ? std::atoi(argv[3]) : 1;
        write_text(std::string(argv[2]) + "/baseline.json", description_text(scale, false));
        write_text(std::string(argv[2]) + "/live.json", description_text(scale, true));
        return 0;
    }
    // Must come before the check below: Initialize removes the flags it knows from argv, so that
    // only unknown ones are left to report.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
