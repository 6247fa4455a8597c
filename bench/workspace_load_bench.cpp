// Loading a generated workspace of N collection files and N chains, to show
// that loading grows linearly with the workspace's size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "quorvel/workspace/core/workspace.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode writes the text byte for byte. A file that cannot be opened is skipped without a
// report here; the count checks in BM_WorkspaceLoad are what turn a missing file into an error.
void write_file(const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Inside the format string every literal brace is doubled, so '{{{{base}}}}/items/{}' with r = 3
// comes out as '{{base}}/items/3'.
std::string collection_text(int i) {
    std::string text = fmt::format("formatVersion: 2\nname: Collection {:05}\nrequests:\n", i);
    for (int r = 0; r < 5; ++r) {
        text += fmt::format(
            "  - name: Request {}\n    method: GET\n    url: '{{{{base}}}}/items/{}'\n"
            "    headers: {{Accept: application/json}}\n",
            r, r);
    }
    // Appended as it stands, not through fmt::format, so its braces are single.
    text += "environments:\n  - name: dev\n    variables: {base: 'http://127.0.0.1:9'}\n";
    return text;
}

// The request node points at c{:05}.yaml, the name GeneratedWorkspace gives collection i, and at
// "Request 0", which collection_text writes into each collection. Chain 7 therefore needs
// c00007.yaml; change the two name patterns together.
std::string chain_text(int i) {
    return fmt::format(
        "formatVersion: 3\nname: Chain {:05}\nnodes:\n"
        "  - id: in\n    type: input\n    position: {{x: 0, y: 0}}\n    config: {{var: id}}\n"
        "  - id: get\n    type: request\n    position: {{x: 1, y: 0}}\n"
        "    request: {{collection: c{:05}.yaml, name: Request 0}}\n"
        "  - id: check\n    type: assert\n    position: {{x: 2, y: 0}}\n"
        "edges:\n  - {{id: e1, source: in, target: get}}\n"
        "  - {{id: e2, source: get, target: check}}\n",
        i, i);
}

// A workspace of `count` collections and `count` chains in a fresh folder.
class GeneratedWorkspace {
  public:
    // mkdtemp overwrites the XXXXXX in the string's own buffer, so the pattern must be a mutable
    // string. root_ is set only once the folder exists; after a failure it stays empty and nothing
    // is written.
    explicit GeneratedWorkspace(int count) {
        std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        fs::create_directories(root_ / ".quorvel/chains");
        for (int i = 0; i < count; ++i) {
            write_file(root_ / fmt::format("c{:05}.yaml", i), collection_text(i));
            write_file(root_ / fmt::format(".quorvel/chains/k{:05}.yaml", i), chain_text(i));
        }
    }
    ~GeneratedWorkspace() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, since
        // an exception leaving a destructor would end the process.
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

void BM_WorkspaceLoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Built before the loop, so writing the files is not part of the measured time.
    GeneratedWorkspace generated(count);
    for (auto _ : state) {
        auto ws = quorvel::workspace::Workspace::load(generated.root());
        // Both counts and the issue list are checked, so a load that skipped or rejected files
        // cannot pass as a fast one.
        if (!ws || ws->collections.size() != static_cast<std::size_t>(count) ||
            ws->chains.size() != static_cast<std::size_t>(count) || !ws->issues.empty()) {
            state.SkipWithError("generated workspace did not load cleanly");
            return;
        }
        benchmark::DoNotOptimize(ws);
    }
    // The N of the linear fit is the count per kind, not the number of files: N = 1000 means 2000
    // files.
    state.SetComplexityN(count);
    state.counters["files"] = 2.0 * count;
}
BENCHMARK(BM_WorkspaceLoad)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
