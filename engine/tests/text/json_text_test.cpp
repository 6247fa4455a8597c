#include "quorvel/engine/text/json_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::engine::text {
namespace {

TEST(JsonText, FloatingPointNumbers) {
    const std::vector<std::pair<double, std::string_view>> cases{
        {1.0, "1.0"},
        {1.5, "1.5"},
        {1e100, "1e100"},
        {1e-7, "1e-7"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {100000.0, "100000.0"},
        {1e21, "1e21"},
        {123456789.125, "123456789.125"},
        {5e-324, "5e-324"},
        {1e-5, "0.00001"},
        {1.5e-6, "1.5e-6"},
        {1e-6, "1e-6"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-5, "0.000015"},
        {1e17, "1e17"},
        {1.5e17, "1.5e17"},
        {-12.25, "-12.25"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format_double(value), text) << text;
}

TEST(JsonText, CompactValuesKeepMemberOrder) {
    const auto value = nlohmann::ordered_json::parse(
        R"({"z":1,"a":[true,null,-2,18446744073709551615],"s":"q\"\\\n\u0007\u00e9"})");
    EXPECT_EQ(compact_json(value),
              R"({"z":1,"a":[true,null,-2,18446744073709551615],"s":"q\"\\\n\u0007é"})");
}

TEST(JsonText, InvalidUtf8IsReplaced) {
    std::string out;
    append_json_string(out,
                       "a\xFF"
                       "b\xC3");
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

TEST(JsonText, PrettyIndentsByTwoAndKeepsEmptyContainersWhole) {
    const auto value =
        nlohmann::ordered_json::parse(R"({"b":[1,{"c":1.0}],"a":{},"e":[],"s":"x"})");
    EXPECT_EQ(pretty_json(value),
              "{\n  \"b\": [\n    1,\n    {\n      \"c\": 1.0\n    }\n  ],\n  \"a\": {},\n"
              "  \"e\": [],\n  \"s\": \"x\"\n}");
    EXPECT_EQ(pretty_json(nlohmann::ordered_json("t")), "\"t\"");
}

TEST(JsonText, PrettyHandlesHostileDepth) {
    // Indenting every level would need about depth² bytes; beyond the limit
    // the rest is compact_json, so the text stays linear in the depth.
    const std::size_t depth = 200000;
    const auto value = parse_json(std::string(depth, '[') + "1" + std::string(depth, ']'));
    ASSERT_TRUE(value);
    const std::string text = pretty_json(*value);
    EXPECT_TRUE(text.starts_with("[\n  [\n    ["));
    EXPECT_TRUE(text.ends_with("\n    ]\n  ]\n]"));
    EXPECT_NE(text.find("[1]"), std::string::npos);
    EXPECT_LT(text.size(), 2 * depth + kMaxPrettyJsonDepth * kMaxPrettyJsonDepth * 3);
}

// The written pieces make the same text as pretty_json, none of them much
// over 64 KiB, and a sink that refuses one gets no further piece.
TEST(JsonText, PrettyTextWrittenInPiecesIsTheWholeText) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    for (int i = 0; i < 20000; ++i)
        value[fmt::format("member {}", i)] = {{"list", {i, "x", nullptr, 1.5}}, {"empty", {}}};
    std::vector<std::string> pieces;
    EXPECT_TRUE(write_pretty_json(value, [&pieces](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    }));
    ASSERT_GT(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LT(piece.size(), 65536u + 1024u);
        joined += piece;
    }
    EXPECT_EQ(joined, pretty_json(value));

    std::size_t offered = 0;
    EXPECT_FALSE(write_pretty_json(value, [&offered](std::string_view) {
        ++offered;
        return false;
    }));
    EXPECT_EQ(offered, 1u);
    EXPECT_TRUE(write_pretty_json(nlohmann::ordered_json::array(), [&](std::string_view piece) {
        EXPECT_EQ(piece, "[]");
        return true;
    }));
}

TEST(JsonText, NumbersNoValueHoldsKeepTheirText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        // Past 64 bits either way, and the edges that still fit.
        {"12345678901234567890123", "12345678901234567890123"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e22", "1e22"},
        {"100000000000000000000000.0", "1e23"},
        // More digits than a double keeps, and too small for one.
        {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827"},
        {"3.14159265358979323846264338327950288", "3.14159265358979323846264338327950288"},
        {"1e-400", "1e-400"},
        {"-0.000E-5000", "-0.0"},
        // Numbers a double holds are written as before: the same value.
        {"1.50", "1.5"},
        {"1E2", "100.0"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"2.5e-3", "0.0025"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"5e-324", "5e-324"},
        // At any depth, beside the rest of the value.
        {R"([1,{"id":99999999999999999999,"n":[-1e-999,"x"]},2.0])",
         R"([1,{"id":99999999999999999999,"n":[-1e-999,"x"]},2.0])"},
    };
    for (const auto& [written, expected] : cases) {
        const auto value = parse_json_keeping_numbers(written);
        ASSERT_TRUE(value) << written << ": " << value.error();
        EXPECT_EQ(compact_json(*value), expected) << written;
    }

    // A kept number is no number to the value, so nothing computes with it.
    const auto wide = parse_json_keeping_numbers("18446744073709551616");
    ASSERT_TRUE(wide);
    EXPECT_FALSE(wide->is_number());
    EXPECT_EQ(kept_number_text(*wide), "18446744073709551616");
    EXPECT_EQ(kept_number_text(*parse_json_keeping_numbers("7")), std::nullopt);
    EXPECT_EQ(compact_json(*parse_json("18446744073709551616")), "1.8446744073709552e19");

    // Refused as the plain reading refuses, with its message.
    for (const std::string_view bad : {"1e400", "[1,]", "{\"a\":1} x", "", "-"}) {
        const auto kept = parse_json_keeping_numbers(bad);
        const auto plain = parse_json(bad);
        ASSERT_FALSE(kept) << bad;
        ASSERT_FALSE(plain) << bad;
        EXPECT_EQ(kept.error(), plain.error()) << bad;
    }
}

// The tree of a reading holds what the value holds, a repeated key's first
// place with its last value included, and so does its error text; an object
// of many members is read in time that follows the text (a search of the
// object per member would take minutes here).
TEST(JsonText, TreeOfAReadingHoldsWhatTheValueHolds) {
    for (const std::string text : {
             R"({"a": 1, "b": [true, null, -2, 1.5, 18446744073709551615], "a": {"c": "\u0001"}})",
             R"([{"x": 1, "y": 2, "x": 3}, "\t", {}])",
             R"("only a string")",
         }) {
        const auto tree = parse_json_tree(text);
        ASSERT_TRUE(tree.has_value()) << text;
        EXPECT_EQ(compact_json(tree->root()), compact_json(parse_json(text).value())) << text;
    }
    for (const std::string text : {R"({"a": })", "", "[1, 2"}) {
        const auto tree = parse_json_tree(text);
        ASSERT_FALSE(tree.has_value()) << text;
        EXPECT_EQ(tree.error(), parse_json(text).error()) << text;
    }

    constexpr std::size_t kKeyCount = 400'000;
    std::string text = "{";
    for (std::size_t i = 0; i < kKeyCount; ++i)
        text += fmt::format(R"("k{}": {}, )", i, i);
    text += R"("k0": "last"})";
    const double started = quorvel::testing::cpu_seconds();
    const auto tree = parse_json_tree(text);
    EXPECT_LT(quorvel::testing::cpu_seconds() - started, quorvel::testing::kLinearCostBoundSeconds);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->root().size(), kKeyCount);
    EXPECT_EQ(tree->root().first_child().key(), "k0");
    EXPECT_EQ(tree->root().first_child().string(), "last");
    // The merge rewrote the words of the object, over many of the tree's
    // blocks: every member after the first is where it was.
    std::size_t index = 0;
    std::size_t misplaced = 0;
    tree->root().for_each_child([&](const JsonTree::Value& member) {
        if (index > 0 &&
            (member.key() != fmt::format("k{}", index) || member.unsigned_integer() != index))
            ++misplaced;
        ++index;
        return true;
    });
    EXPECT_EQ(misplaced, 0u);
}

TEST(JsonText, KindPhrases) {
    EXPECT_EQ(json_kind_phrase(nullptr), "null");
    EXPECT_EQ(json_kind_phrase(true), "a boolean");
    EXPECT_EQ(json_kind_phrase(1.5), "a number");
    EXPECT_EQ(json_kind_phrase("s"), "a string");
    EXPECT_EQ(json_kind_phrase(nlohmann::ordered_json::array()), "an array");
    EXPECT_EQ(json_kind_phrase(nlohmann::ordered_json::object()), "an object");
}

}  // namespace
}  // namespace quorvel::engine::text
