// The data files of `run chain --data` and the NAME=value secrets lines. The
// input's first byte picks the data file's kind (.csv, .tsv, .json, .jsonl),
// the rest is its text, read through the whole file road from a scratch
// file. The same text goes through the delimited reader, whose records,
// written back quoted, read back the same, and through the secrets-line
// reader, whose pairs, written back, read back the same.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/text/unicode_text.hpp"
#include "run/data_files.hpp"
#include "run/delimited_reader.hpp"
#include "secrets/secret_lines.hpp"

namespace {

using quorvel::runner::run::DelimitedReader;

// Every record the reader gives, the header first; none when it refuses one.
std::optional<std::vector<DelimitedReader::Record>> records(std::string_view text, char delimiter) {
    DelimitedReader reader(text, delimiter);
    auto header = reader.header();
    if (!header) return std::nullopt;
    std::vector<DelimitedReader::Record> out;
    if (!*header) return out;
    out.push_back(**header);
    for (;;) {
        auto record = reader.record();
        if (!record) return std::nullopt;
        if (!*record) return out;
        if ((*record)->size() != out.front().size()) __builtin_trap();
        out.push_back(std::move(**record));
    }
}

std::string quoted_records(const std::vector<DelimitedReader::Record>& rows, char delimiter) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += delimiter;
            out += '"';
            for (const char c : row[i]) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += '\n';
    }
    return out;
}

const std::string& scratch_folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/quorvel-data-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    if (size == 0) return 0;
    static constexpr std::array<std::string_view, 4> kinds{"csv", "tsv", "json", "jsonl"};
    const std::string_view kind = kinds[data[0] % kinds.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string path = scratch_folder() + "/rows." + std::string(kind);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<long>(text.size()));
    const std::vector<runner::run::DeclaredInput> inputs{{"name", std::nullopt, false},
                                                         {"id", std::string("1"), true}};
    if (auto rows = runner::run::load_data_rows(path, inputs, {}); rows) {
        for (const auto& row : *rows) {
            if (row.label && row.label->empty()) __builtin_trap();
        }
    }

    for (const char delimiter : {',', '\t'}) {
        const auto first = records(text, delimiter);
        if (!first) continue;
        const auto again = records(quoted_records(*first, delimiter), delimiter);
        if (!again || *again != *first) __builtin_trap();
    }

    using workspace::secrets::LineWithoutEquals;
    if (!engine::text::is_valid_utf8(text)) return 0;
    (void)workspace::secrets::parse_secret_lines(text, LineWithoutEquals::fail);
    const auto pairs = workspace::secrets::parse_secret_lines(text, LineWithoutEquals::skip);
    if (!pairs) __builtin_trap();  // skipping, no line is refused
    std::string written;
    for (const auto& [name, value] : *pairs) {
        written += name + "=\"" + value + "\"\n";
    }
    const auto reread = workspace::secrets::parse_secret_lines(written, LineWithoutEquals::fail);
    if (!reread || *reread != *pairs) __builtin_trap();
    return 0;
}
