/*
 * Checks which type each scalar spelling gets in the value tree, and how floats and strings are
 * printed. The two ScalarTyping tests run every row through typed(), which parses a one-key
 * document and returns either the node's description or the error text, so a single string
 * comparison covers kind, value and failure. The remaining tests call format_float,
 * parse_float_spelling and describe_string directly. One of them changes the process-wide C locale
 * and must set it back before it ends.
 */
#include "quorvel/schema/yaml/yaml_scalars.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::schema {
namespace {

// What the value tree makes of a scalar, shown as its description.
std::string typed(std::string_view text) {
    // The prefix is part of the expected results: "v: " is three characters, so the scalar starts
    // at column 4, the column named in the error rows. An empty text leaves the key without a
    // value, which reads as null.
    auto tree = parse_value_tree(std::string("v: ") + std::string(text) + "\n");
    if (!tree) return "error: " + tree.error().display();
    return tree->find("v")->describe();
}

TEST(ScalarTyping, CoreSchemaTable) {
    struct Row {
        std::string_view text, expected;
    };
    // Near neighbours pin the rules: a leading zero keeps "012" a string, yet "012.5" is a float
    // and an explicit !!int turns 012 into decimal 12. Prefixed digits are converted, so 0x1F is
    // 16 + 15 = 31 and 0o17 is 8 + 7 = 15. "1e999" is too large for a double and stays a string
    // instead of becoming infinity.
    const Row rows[] = {
        {"~", "unit value"},
        {"null", "unit value"},
        {"Null", "unit value"},
        {"NULL", "unit value"},
        {"", "unit value"},
        {"nULL", "string \"nULL\""},
        {"true", "boolean `true`"},
        {"True", "boolean `true`"},
        {"FALSE", "boolean `false`"},
        {"yes", "string \"yes\""},
        {"on", "string \"on\""},
        {"tRUE", "string \"tRUE\""},
        {"7", "integer `7`"},
        {"+7", "integer `7`"},
        {"-7", "integer `-7`"},
        {"-0", "integer `0`"},
        {"0x1F", "integer `31`"},
        {"0o17", "integer `15`"},
        {"0b101", "integer `5`"},
        {"-0x10", "integer `-16`"},
        {"+0b1", "integer `1`"},
        {"012", "string \"012\""},
        {"-007", "string \"-007\""},
        {"+01", "string \"+01\""},
        {"0", "integer `0`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"1.5", "floating point `1.5`"},
        {"2e3", "floating point `2000.0`"},
        {"1.", "floating point `1.0`"},
        {".5", "floating point `0.5`"},
        {"012.5", "floating point `12.5`"},
        {"1e-7", "floating point `0.0000001`"},
        {"-1.25E+2", "floating point `-125.0`"},
        {".inf", "floating point `inf`"},
        {"+.Inf", "floating point `inf`"},
        {"-.INF", "floating point `-inf`"},
        {".nan", "floating point `NaN`"},
        {"1e999", "string \"1e999\""},
        {"inf", "string \"inf\""},
        {"nan", "string \"nan\""},
        {"+-1.5", "string \"+-1.5\""},
        {"1_000", "string \"1_000\""},
        {"0x", "string \"0x\""},
        {"0xG", "string \"0xG\""},
        {"beta", "string \"beta\""},
        {"'5'", "string \"5\""},
        {"\"true\"", "string \"true\""},
        {"!!str 5", "string \"5\""},
        {"!!int 012", "integer `12`"},
        {"!!float 3", "floating point `3.0`"},
        {"!!bool True", "boolean `true`"},
        {"!!null ~", "unit value"},
        {"!local 5", "enum"},
        // Beyond 128 bits an integer spelling is no integer; it reads as a float.
        {"340282366920938463463374607431768211456",
         "floating point `340282366920938500000000000000000000000.0`"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(typed(r.text), r.expected) << "scalar: " << r.text;
}

TEST(ScalarTyping, RefusedScalarsFailTheDocument) {
    struct Row {
        std::string_view text, error;
    };
    // The first two rows are one step past the 64-bit limits, 2^64 and -2^63 - 1. They still count
    // as integers, so the document fails rather than falling back to a float or a string. In the
    // other rows a tag demands a type its text cannot supply; without the tag, yes would simply be
    // a string.
    const Row rows[] = {
        {"18446744073709551616",
         "v: invalid type: integer `18446744073709551616` as u128, expected any YAML value at line "
         "1 "
         "column 4"},
        {"-9223372036854775809",
         "v: invalid type: integer `-9223372036854775809` as i128, expected any YAML value at line "
         "1 "
         "column 4"},
        {"!!bool yes", "v: invalid value: string \"yes\", expected a boolean at line 1 column 4"},
        {"!!int 1.5", "v: invalid value: string \"1.5\", expected an integer at line 1 column 4"},
        {"!!float x", "v: invalid value: string \"x\", expected a float at line 1 column 4"},
        {"!!null ''", "v: invalid value: string \"\", expected null at line 1 column 4"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(typed(r.text), "error: " + std::string(r.error)) << r.text;
}

TEST(FloatText, ShortestRoundTripInPlainDecimal) {
    struct Row {
        double value;
        std::string text;
    };
    // Texts are compared because -0.0 == 0.0 would hide a lost sign. No exponent is ever expected:
    // 5e-324 needs 323 zeros after the point before its 5.
    const Row rows[] = {
        {2.0, "2.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {1e100, "1" + std::string(100, '0') + ".0"},
        {1e21, "1000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {123456789012345678.0, "123456789012345680.0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
        {1.5e300 / 1e300, "1.5"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(format_float(r.value), r.text);
}

TEST(FloatText, NoLocaleDependence) {
    // A locale with a decimal comma must change neither reading nor writing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale here";
    // Starts at a value other than 1.5, so a parse that leaves it unset fails the comparison
    // below.
    double v = 0;
    EXPECT_TRUE(parse_float_spelling("1.5", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(format_float(1.5), "1.5");
    // The locale outlives the test, so later tests would run under it without this reset. The
    // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    std::setlocale(LC_ALL, "C");
}

TEST(StringDescription, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(describe_string("a\"b\\c"), R"(string "a\"b\\c")");
    // The length is needed: built from the pointer alone, the string would end at its leading NUL
    // and be empty.
    EXPECT_EQ(describe_string(std::string("\0\t\r\n", 4)), R"(string "\0\t\r\n")");
    EXPECT_EQ(describe_string("\x1b[1m\x7f"), R"(string "\u{1b}[1m\u{7f}")");
    // These two bytes are the UTF-8 form of U+0085, a control character; the escape shows the code
    // point, not the bytes.
    EXPECT_EQ(describe_string("\xc2\x85"), R"(string "\u{85}")");
    EXPECT_EQ(describe_string("é ✓"), "string \"é ✓\"");
}

}  // namespace
}  // namespace quorvel::schema
