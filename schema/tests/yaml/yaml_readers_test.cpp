// The simple reader must give libyaml's document exactly, or decline. Each
// test runs both over the same texts and compares every event field by
// field; a declined text proves nothing, so each also shows that the simple
// reader takes the texts it is meant for.

#include "yaml/yaml_readers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "yaml_test_texts.hpp"

namespace quorvel::schema {
namespace {

using detail::first_difference;
using detail::read_simple_yaml;
using detail::read_with_libyaml;
using testing::mutated;
using testing::repository_yaml_files;

// Runs both readers; a failure names the text. Returns whether the simple
// reader took it.
bool agrees(const std::string& text, const std::string& name) {
    std::optional<YamlDocument> simple = read_simple_yaml(text);
    if (!simple) return false;
    const YamlDocument full = read_with_libyaml(text);
    const std::string diff = first_difference(full, *simple);
    EXPECT_EQ(diff, "") << name << "\n---- text ----\n" << text << "\n--------------";
    return true;
}

TEST(YamlReaders, HandWrittenCasesAgreeOrDecline) {
    struct Case {
        const char* text;
        bool simple;  // whether the simple reader is meant to take it
    };
    const Case cases[] = {
        // What workspace files are made of.
        {"a: 1\nb: two words\n", true},
        {"---\na: 1\n", true},
        {"# lead\n---  # after\na: 1\n", true},
        {"a:\n  b:\n    c: d\n  e: f\ng: h\n", true},
        {"a:\n- x\n- y\nb: 1\n", true},
        {"a:\n  - x\n  -\n  - y\n", true},
        {"- a: 1\n  b: 2\n- c: 3\n", true},
        {"- - a\n  - b\n- c\n", true},
        {"-\n  a: 1\n", true},
        {"a:\nb:\n", true},
        {"{a: x:?y}\n", false},  // libyaml's error
        {"[x:?y]\n", false},
        {"{a: x:y, b: x::y}\n", true},
        // Ends without a line break on a line of only spaces: collections
        // indented deeper than that line close at the end itself.
        {"a: x\nb:\n  - #c\n ", true},
        {"a:\n  b:\n    - x\n  ", true},
        {"a:\n  b:\n    - x\n     ", true},
        {"a:\n- x\n ", true},
        {"a:\n  - x\n   # \xc3\xa9", true},
        {"a: 1", true},
        {"a: 1 # c", true},
        {"a: 1\n\n   \n", true},
        {"a: 1\r\nb:\r\n  - x\r\n", true},
        {"nodes:\n  - {id: r1, type: request, position: {x: 1, y: 0}, request: {a: b.yaml}}\n",
         true},
        {"x: [{source: status, op: eq, expected: \"200\"}, {path: $.ok}]\n", true},
        {"{a: , b: 1}\n", true},
        {"a: {b: 1,\nc: 2}\n", true},
        {"a: [x,\n  # c\n  y\n  , z]\n", true},
        {"[]\n", true},
        {"{}\n", true},
        {"a: {}\nb: []\n", true},
        {"scalar\n", true},
        {"a: b:c\nd: e #f\ng: h#i\n", true},
        {"a: -1\nb: - x\n", false},
        {"a: 'it''s'\nb: \"\\u00e9\\t\\x41\\\"\\\\\\/\\N\\_\\L\\P\\U0001F600\"\n", true},
        {"key with spaces  : value with  spaces   \n", true},
        {"\"quoted key\": 1\n'single': 2\n\"\": 3\n", true},
        {"a: é\nb: [ü, ö]\nc: {ß: 1}\n", true},
        {"[a?b, a:b, -x, a#b]\n", true},
        {"a: x]y}z,w\n", true},
        // Left to libyaml.
        {"", false},
        {"# only a comment\n", false},
        {"---\n", false},
        {"a: &x 1\nb: *x\n", false},
        {"a: !!str 1\n", false},
        {"a: |\n  text\n", false},
        {"a: >\n  text\n", false},
        {"a: two\n  lines\n", false},
        {"a: 'two\n  lines'\n", false},
        {"%YAML 1.1\n---\na: 1\n", false},
        {"? complex\n: key\n", false},
        {"a:\tb\n", false},
        {"a: 1\n---\nb: 2\n", false},
        {"a: 1\n...\n", false},
        {"\xEF\xBB\xBF"
         "a: 1\n",
         false},
        {"a: b: c\n", false},
        {"a: 1\n - b\n", false},
        {"[a, b, ]\n", false},
        {"{\"a\":b}\n", false},
        {"a: \"\\q\"\n", false},
        {"a: \"\\ud800\"\n", false},
        {"a: 1\rb: 2\n", false},
        {"a: \x01\n", false},
        {"a: \xC3\n", false},
        // Outside ASCII: well-formed UTF-8 is read unless YAML gives the
        // character a meaning; anything ill-formed is left to libyaml.
        {"a: x\xC2\xA0y\n", true},
        {"a: \xF0\x9F\x98\x80\n", true},
        {"a: \xC2\x80\n", false},
        {"a: x\xC2\x85y\n", false},
        {"a: x\xE2\x80\xA8y\n", false},
        {"a: \xEF\xBF\xBE\n", false},
        {"a: \xC0\xAF\n", false},
        {"a: \xE0\x80\xAF\n", false},
        {"a: \xED\xA0\x80\n", false},
        {"a: \xF4\x90\x80\x80\n", false},
        {"a: \x80\n", false},
        {"a: \xE2\x82", false},
        {"a: 1\nb\n", false},
        {"[a: b]\n", false},
        {"{a:, b: 1}\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agrees(c.text, c.text), c.simple) << c.text;
    }
}

// Nesting up to the depth budget is read; one level past it is declined so
// that libyaml's path records its error.
TEST(YamlReaders, DepthBudget) {
    for (std::size_t depth : {kDepthBudget + 1, kDepthBudget + 2}) {
        std::string flow = std::string(depth, '[') + std::string(depth, ']');
        EXPECT_EQ(agrees(flow, "flow depth " + std::to_string(depth)), depth <= kDepthBudget + 1);
        std::string block;
        for (std::size_t i = 0; i < depth; ++i)
            block += std::string(i, ' ') + "k:\n";
        block += std::string(depth, ' ') + "v\n";
        EXPECT_EQ(agrees(block, "block depth " + std::to_string(depth)), depth <= kDepthBudget + 1);
    }
}

// Every YAML file of the project: tests, examples, fixtures.
TEST(YamlReaders, RepositoryFilesAgree) {
    const auto files = repository_yaml_files();
    ASSERT_GT(files.size(), 20u);
    std::size_t taken = 0;
    for (const auto& [name, text] : files)
        taken += agrees(text, name) ? 1 : 0;
    // Most project files are the plain subset; a collapse here means the
    // fast path stopped being used.
    EXPECT_GT(taken * 10, files.size() * 6) << taken << " of " << files.size();
}

// Random nested documents of block and flow collections whose scalars are
// the ones that look like something else.
class DocumentGenerator {
  public:
    explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

    std::string document() {
        out_.clear();
        if (chance(10)) out_ += "---\n";
        if (chance(10)) out_ += "# leading comment\n";
        block(0, 0, false);
        if (chance(20)) out_ += "\n# trailing\n";
        if (chance(20) && !out_.empty() && out_.back() == '\n') out_.pop_back();
        if (chance(10)) return with_crlf(out_);
        return out_;
    }

  private:
    std::mt19937 rng_;
    std::string out_;

    bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
    std::size_t pick(std::size_t n) { return rng_() % n; }

    static std::string with_crlf(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    std::string scalar(bool flow) {
        static const char* const kPlain[] = {
            "a",
            "a:b",
            "-1",
            "x-y",
            "key with spaces",
            "a  b",
            "\xC3\xA9t\xC3\xA9",
            "$.ok",
            "1.5",
            "true",
            "null",
            "a#b",
            "a?b",
            "-x",
            "{{v}}",
            "a]b",
            "http://h/",
            "~",
            "a,b",
            "x: y",
            "- x",
            ":",
            "?",
            "a #b",
            "a:",
            "#",
            "'x",
            "a'b",
        };
        static const char* const kQuoted[] = {
            "'it''s'",       "\"\\u00e9\\t\"",  "''",      "\"\"",
            "\"a\\\"b\"",    "\"\\x41\\n\"",    "'a: b'",  "\"# not\"",
            "'-'",           "\"\\U0001F600\"", "\"\\q\"", "'a''",
            "\"tab\there\"",
        };
        if (chance(30)) return kQuoted[pick(std::size(kQuoted))];
        std::string s = kPlain[pick(std::size(kPlain))];
        // In flow context the indicator-laden plains mostly make errors; keep
        // enough of them to test, not so many that nothing is read.
        if (flow && chance(70)) s = "v" + std::to_string(pick(100));
        return s;
    }

    void spaces() {
        if (chance(10)) out_ += "  ";
    }
    void line_end() {
        spaces();
        if (chance(10)) out_ += " # c";
        out_ += '\n';
        if (chance(5)) out_ += "\n";
        if (chance(5)) out_ += "   # between\n";
    }

    void flow(int depth) {
        if (depth > 4 || chance(40)) {
            out_ += scalar(true);
            return;
        }
        const bool mapping = chance(50);
        out_ += mapping ? '{' : '[';
        const std::size_t n = pick(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) out_ += chance(10) ? "\n  , " : ", ";
            if (mapping) {
                out_ += scalar(true);
                out_ += ": ";
                if (!chance(10)) flow(depth + 1);
            } else {
                flow(depth + 1);
            }
            if (chance(5)) out_ += " # in flow\n";
        }
        out_ += mapping ? '}' : ']';
    }

    // A node at `indent`; `after_dash` puts it on the line of its "- ".
    void block(std::size_t indent, int depth, bool after_dash) {
        const std::string pad(indent, ' ');
        const std::size_t kind = depth > 5 ? 2 : pick(4);
        if (kind == 0) {  // mapping
            const std::size_t n = 1 + pick(3);
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0 || !after_dash) out_ += pad;
                out_ += chance(80) ? scalar(false) : "k" + std::to_string(i);
                if (chance(10)) out_ += " ";
                out_ += ":";
                const std::size_t value = pick(5);
                if (value == 0) {
                    line_end();  // empty
                } else if (value == 1) {
                    out_ += " ";
                    flow(depth + 1);
                    line_end();
                } else if (value == 2) {
                    out_ += " " + scalar(false);
                    line_end();
                } else {
                    line_end();
                    const bool indentless = value == 3 && chance(50);
                    block(indentless ? indent : indent + 2, depth + 1, false);
                }
            }
        } else if (kind == 1) {  // sequence
            const std::size_t n = 1 + pick(3);
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0 || !after_dash) out_ += pad;
                out_ += "-";
                if (chance(10)) {
                    line_end();  // empty entry
                } else if (chance(40)) {
                    out_ += " ";
                    block(indent + 2, depth + 1, true);
                } else {
                    line_end();
                    block(indent + 2, depth + 1, false);
                }
            }
        } else {
            if (!after_dash) out_ += pad;
            if (chance(30)) {
                flow(depth + 1);
            } else {
                out_ += scalar(false);
            }
            line_end();
        }
    }
};

TEST(YamlReaders, GeneratedDocumentsAgree) {
    DocumentGenerator gen(20261216);
    std::size_t taken = 0;
    constexpr std::size_t kDocuments = 4000;
    for (std::size_t i = 0; i < kDocuments; ++i) {
        taken += agrees(gen.document(), "generated #" + std::to_string(i)) ? 1 : 0;
    }
    EXPECT_GT(taken, kDocuments / 4) << taken;
}

TEST(YamlReaders, MutatedDocumentsAgree) {
    std::mt19937 rng(7);
    DocumentGenerator gen(99);
    std::vector<std::string> seeds;
    for (const auto& file : repository_yaml_files()) {
        if (file.second.size() < 4000) seeds.push_back(file.second);
    }
    for (int i = 0; i < 300; ++i)
        seeds.push_back(gen.document());
    std::size_t taken = 0;
    std::size_t total = 0;
    for (const std::string& seed : seeds) {
        for (int m = 0; m < 12; ++m) {
            const std::string text = mutated(seed, rng);
            taken += agrees(text, "mutated") ? 1 : 0;
            ++total;
        }
    }
    EXPECT_GT(taken, total / 10) << taken << " of " << total;
}

}  // namespace
}  // namespace quorvel::schema
