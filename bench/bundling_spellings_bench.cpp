// Peak memory and time of bundling a small description whose references
// all name one large part of another file, each spelled differently
// (`big.yaml#/x`, `big.yaml#//x`, `big.yaml#///x` ...). A part is placed
// once however its pointer is written, so the bundled size and the peak
// stay those of one copy as the spellings grow; each case runs in a child
// process of its own (child_peak.hpp).
// Usage: bundling_spellings_bench

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_peak.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/spec/bundling.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel::engine;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The description: `count` references to big.yaml's `x`, the n-th spelled
// with n slashes before the name.
std::string description(int count) {
    std::string text = "openapi: 3.0.3\ninfo: {title: spellings, version: \"1\"}\npaths: {}\nx:\n";
    for (int i = 1; i <= count; ++i)
        text += fmt::format("  - {{$ref: \"big.yaml#{}x\"}}\n", std::string(i, '/'));
    return text;
}

std::string bundle_case(const fs::path& api) {
    const protocol::http::PlainClient client;
    auto document = spec::load_document(api.string(), client);
    if (!document) return "not read: " + document.error().display();
    const auto warnings = spec::bundle(*document, api.string(), {.client = client});
    return fmt::format("bundled to {} bytes, {} warning(s)", text::compact_json(*document).size(),
                       warnings.size());
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / fmt::format("bundling-bench-{}", getpid());
    fs::create_directories(folder);
    // One part of 1 MiB.
    write_file(folder / "big.yaml", "x: {description: \"" + std::string(1 << 20, 'b') + "\"}\n");

    fmt::print("{:<28} {:>10} {:>14}  {}\n", "case", "time ms", "peak RSS MiB", "outcome");
    for (const int count : {1, 10, 60, 250}) {
        const fs::path api = folder / fmt::format("api-{}.yaml", count);
        write_file(api, description(count));
        const auto m = quorvel::bench::measure_in_child([&] { return bundle_case(api); });
        fmt::print("{:<28} {:>10.1f} {:>14.1f}  {}\n", fmt::format("{} spellings", count), m.ms,
                   static_cast<double>(m.peak_kib) / 1024.0, m.outcome);
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}
