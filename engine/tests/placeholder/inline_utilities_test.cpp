/*
 * Exercises the expansion of built-in `{{$...}}` placeholders by calling expand_inline through one
 * helper that folds a refusal into text. Random results cannot be compared with fixed values, so
 * the tests match patterns, check ranges, or ask for a range with a single member. The rest pin
 * down what stays as written, the size limit, and the cost on long malformed input.
 */
#include "placeholder/inline_utilities.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <charconv>
#include <set>

namespace quorvel::engine {
namespace {

std::string expand(std::string_view text) {
    auto result = expand_inline(text);
    return result ? *result : "error: " + result.error().display();
}

// The whole text must be one integer: `end` has to reach the end of the text, so "12x" is reported
// even though 12 parses. The failure is not fatal, and the caller still gets a value back.
std::int64_t as_int(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
    return value;
}

// The shape every generated value must have, checked over many draws.
struct ShapeCase {
    std::string_view text;
    std::string_view pattern;  // full match
};

class InlineShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(InlineShapes, MatchTheirPattern) {
    const RE2 pattern(GetParam().pattern);
    ASSERT_TRUE(pattern.ok());
    for (int i = 0; i < 200; ++i) {
        const std::string value = expand(GetParam().text);
        ASSERT_TRUE(RE2::FullMatch(value, pattern)) << GetParam().text << " gave " << value;
    }
}

// Counts that are negative, not a number or too large for an integer fall back to 16 characters,
// while 0 is honoured, with brackets around it to show the empty result. Equal bounds such as `7
// 7` make a random integer predictable, and a third argument is ignored.
INSTANTIATE_TEST_SUITE_P(
    Utilities, InlineShapes,
    ::testing::Values(
        ShapeCase{"{{$uuid}}",
                  "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
        ShapeCase{"{{$ uuid }}",
                  "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
        ShapeCase{"{{$randomString}}", "[A-Za-z0-9]{16}"},
        ShapeCase{"{{$randomString +8}}", "[A-Za-z0-9]{8}"},
        ShapeCase{"{{$randomString -1}}", "[A-Za-z0-9]{16}"},
        ShapeCase{"{{$randomString x}}", "[A-Za-z0-9]{16}"},
        ShapeCase{"{{$randomString 99999999999999999999}}", "[A-Za-z0-9]{16}"},
        ShapeCase{"[{{$randomString 0}}]", "\\[\\]"}, ShapeCase{"{{$randomInt 7 7}}", "7"},
        ShapeCase{"{{$randomInt -5 -5 9}}", "-5"}, ShapeCase{"{{$timestamp}}", "[0-9]{10,}"},
        ShapeCase{"{{$timestamp ISO}}", "[0-9]{10,}"},
        ShapeCase{"{{$timestamp iso}}",
                  "[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"}));

TEST(InlineUtilities, UnknownOrUnclosedStayAsWritten) {
    EXPECT_EQ(expand("{{$UUID}}"), "{{$UUID}}");
    EXPECT_EQ(expand("{{$uuid"), "{{$uuid");
    EXPECT_EQ(expand("{{$sequence}} {{$list a,b}}"), "{{$sequence}} {{$list a,b}}");
    EXPECT_EQ(expand("no placeholders"), "no placeholders");
    EXPECT_EQ(expand("{{$x {{$randomInt 4 4}}"), "{{$x 4");
    EXPECT_EQ(expand("a{{$randomInt 1 1}}b{{$randomInt 2 2}}c"), "a1b2c");
}

TEST(InlineUtilities, EachOccurrenceGetsAFreshValue) {
    const std::string both = expand("{{$uuid}} {{$uuid}}");
    // A UUID has 36 characters, so index 36 is the space and the second one starts at 37.
    EXPECT_NE(both.substr(0, 36), both.substr(37));
}

TEST(InlineUtilities, RandomIntDrawsFromTheOrderedClosedRange) {
    std::set<std::int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t v = as_int(expand("{{$randomInt 10 5}}"));
        ASSERT_GE(v, 5);
        ASSERT_LE(v, 10);
        seen.insert(v);
    }
    // 5 to 10 inclusive is six values; with 2000 even draws, missing one is practically
    // impossible.
    EXPECT_EQ(seen.size(), 6u);  // both ends are reachable
    for (int i = 0; i < 200; ++i) {
        const std::int64_t v = as_int(expand("{{$randomInt abc}}"));
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 2147483647);
    }
    // The full 64-bit range must not overflow.
    as_int(expand("{{$randomInt -9223372036854775808 9223372036854775807}}"));
}

TEST(InlineUtilities, RefusesRandomStringsOverOneMebibyte) {
    EXPECT_EQ(expand("{{$randomString 1048576}}").size(), 1048576u);
    EXPECT_EQ(expand("{{$randomString 1048577}}"),
              "error: body failed: `{{$randomString 1048577}}` asks for 1048577 characters — the "
              "limit is 1048576 (1 MiB)");
}

TEST(InlineUtilities, ManyUnclosedOpeningsStayLinear) {
    // Would take minutes if each opening rescanned the rest of the text.
    std::string text;
    for (int i = 0; i < 200'000; ++i)
        text += "{{$x ";
    text += "}}";
    EXPECT_EQ(expand(text), text);
}

}  // namespace
}  // namespace quorvel::engine
