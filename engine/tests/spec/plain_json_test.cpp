// The JSON reader of descriptions against the YAML and JSON readers it
// stands in for.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/json_tree.hpp"
#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::engine::spec {
namespace {

// The kind of every value in walk order: the compact text alone would not
// tell an unsigned integer from a signed one.
std::string kinds(const Json& value) {
    std::string out = value.type_name();
    if (value.is_number_unsigned()) out = "unsigned";
    if (value.is_number_integer() && !value.is_number_unsigned()) out = "signed";
    if (value.is_structured()) {
        out += '(';
        for (const auto& child : value)
            out += kinds(child) + ' ';
        out += ')';
    }
    return out;
}

// What the YAML reader makes of the text: a comment in front of it keeps
// the JSON reader out.
Json yaml_reading(const std::string& text) {
    auto parsed = parse_document_text("# read by the YAML reader\n" + text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return parsed.value_or(Json());
}

TEST(PlainJson, ReadsWhatTheYamlReaderReads) {
    const std::vector<std::string> texts{
        R"({"a": 1, "b": -2, "c": 1.5, "d": 1e5, "e": -0.0, "f": 0.0, "g": 18446744073709551615,
 "h": -9223372036854775808, "i": 2.5E-3, "t": true, "u": false, "n": null})",
        R"({"s": "plain", "esc": "q\" b\\ s\/ \b\f\n\r\t", "u": "\u00e9\u4e2d\uFFFD\u0020",
 "raw": "é中😀", "empty": "", "hash": "# no comment", "colon": "a: b", "dash": "- x",
 "flow": "[{,}]", "star": "*a &b !c"})",
        "[]",
        "{}",
        R"([[], {}, [1, [2, [3]]], "x", null])",
        R"({"a":{"b":[1,2,{"c":"d"}]},"e":[]})",
        "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\" : {\n    \"c\":\n      \"d\"\n  }\n}\n",
        R"({"404": "x", "true": 1, "null": 2, "": 3, "1.5": 4, "~": 5})",
        "  \n[\"surrounded by spaces\"]  \n\n",
        R"({"k\u0065y": {"\u0061": [1], "b\"q": 2, "a\u0062": 3}, "k\u0065y2": 4, "key3": 5})",
    };
    for (const std::string& text : texts) {
        const std::optional<Json> plain = read_plain_json(text);
        ASSERT_TRUE(plain.has_value()) << text;
        const Json yaml = yaml_reading(text);
        EXPECT_EQ(text::compact_json(*plain), text::compact_json(yaml)) << text;
        EXPECT_EQ(kinds(*plain), kinds(yaml)) << text;
        EXPECT_EQ(text::compact_json(parse_document_text(text).value()),
                  text::compact_json(*plain));
        const auto json = text::parse_json(text);
        ASSERT_TRUE(json.has_value()) << text;
        EXPECT_EQ(text::compact_json(*json), text::compact_json(*plain)) << text;
        EXPECT_EQ(kinds(*json), kinds(*plain)) << text;
        // The flat tree holds the same values, and gives them back.
        const std::optional<text::JsonTree> tree = read_plain_json_tree(text);
        ASSERT_TRUE(tree.has_value()) << text;
        EXPECT_EQ(text::compact_json(tree->root()), text::compact_json(*plain)) << text;
        EXPECT_EQ(kinds(json_of(tree->root())), kinds(*plain)) << text;
        EXPECT_EQ(text::compact_json(json_tree_of(*plain).root()), text::compact_json(*plain));
    }
}

// Texts the YAML reader may read otherwise, refuses with a message of its
// own, or that are not JSON at all are all left to it.
TEST(PlainJson, LeavesToTheYamlReaderWhatItMayReadOtherwise) {
    const std::string deep = std::string(101, '[') + std::string(101, ']');
    const std::string long_key = "{\"" + std::string(1000, 'k') + "\": 1}";
    const std::vector<std::string> texts{
        R"({"a": 1, "a": 2})",
        R"({"\u0061": 1, "a": 2})",
        R"({"a\"": {"a": 1}, "a\"": 2})",
        "{\t\"a\": 1}",
        "{\"a\": 1}\r\n",
        R"({"a": "\u0001"})",
        R"({"a": "\ud83d\ude00"})",
        R"({"a": "\u2028"})",
        "{\"a\": \"\xc2\x85\"}",
        "{\"a\": \"\x7f\"}",
        "{\"a\": \"\xef\xbb\xbf\"}",
        "{\"a\": \"\x01\"}",
        "{\"a\": \"\xff\"}",
        R"({"a": 123456789012345678901234567890})",
        R"({"a": -9223372036854775809})",
        R"({"a": 1e400})",
        R"({"a": -0})",
        R"("text")",
        "1",
        "",
        deep,
        long_key,
        "{\"a\"\n: 1}",
        "{a: 1}",
        R"({"a": 01})",
        R"({"a": 1.})",
        R"({"a": .5})",
        R"({"a": +1})",
        R"({"a": tru})",
        R"({} x)",
        R"({"a": 1,})",
        R"([1 2])",
        R"({"a" 1})",
        R"({"a": "unterminated)",
        R"({"a": "\x"})",
        "---\n{}",
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(read_plain_json(text).has_value()) << text;
        EXPECT_FALSE(read_plain_json_tree(text).has_value()) << text;
    }
    // Neither edge is crossed one step short of it.
    EXPECT_TRUE(read_plain_json(std::string(100, '[') + std::string(100, ']')).has_value());
    EXPECT_TRUE(read_plain_json("{\"" + std::string(990, 'k') + "\": 1}").has_value());
    EXPECT_EQ(text::compact_json(parse_document_text("{a: 1}").value()), R"({"a":1})");
}

// An object of many members (a description's `paths`, its schemas) is read
// in time that follows its size: were each key compared with every one
// before it, each read below would take minutes, not a fraction of a second.
// A key repeated far from its first place is refused all the same.
TEST(PlainJson, ReadsAnObjectOfManyMembersAndFindsARepeatFarFromTheFirst) {
    constexpr std::size_t kPathCount = 150'000;
    std::string members;
    for (std::size_t i = 0; i < kPathCount; ++i)
        members += fmt::format("\"/items/{}/{{id}}\": {}, ", i, i);
    const std::string text = "{" + members + "\"last\": 0}";
    const double started = quorvel::testing::cpu_seconds();
    const std::optional<text::JsonTree> tree = read_plain_json_tree(text);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->root().size(), kPathCount + 1);
    const std::optional<Json> value = read_plain_json(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), kPathCount + 1);

    EXPECT_FALSE(read_plain_json_tree("{" + members + "\"/items/0/{id}\": 0}").has_value());
    EXPECT_FALSE(read_plain_json("{" + members + "\"/items/0/{id}\": 0}").has_value());
    // A small object after a large one at the same depth.
    EXPECT_FALSE(
        read_plain_json_tree("[{" + members + "\"last\": 0}, {\"k\": 1, \"k\": 2}]").has_value());
    // Nested objects keep keys of their own: the same key one level down,
    // or in the next object of the level, is no repeat.
    EXPECT_TRUE(
        read_plain_json_tree("[{" + members + "\"k\": 0}, {\"k\": 1, \"/items/0/{id}\": 2}]")
            .has_value());
    EXPECT_LT(quorvel::testing::cpu_seconds() - started, quorvel::testing::kLinearCostBoundSeconds);
}

}  // namespace
}  // namespace quorvel::engine::spec
