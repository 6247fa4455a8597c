/*
 * Pins down the text language of chains: arithmetic, conditions, placeholders, named transforms
 * and lists. The longer groups are tables of input and expected result run through one loop. Bad
 * input shows up in the returned value: arithmetic gives nullopt, a transform gives an empty or
 * unchanged text, and a broken list or unknown placeholder keeps its text.
 */
#include "chain/expressions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/number_text.hpp"

namespace quorvel::engine::chain {
namespace {

TEST(ArithmeticTest, EvaluatesOrFailsAsTheGrammarSays) {
    struct Case {
        const char* expression;
        std::optional<double> value;
    };
    // Equal operators group from the left, so 10 - 2 - 3 is 5 and not 11, and a remainder takes
    // the sign of its left side. Minus may be a prefix and may repeat, plus may not. A dot needs a
    // digit on at least one side, and a vertical tab does not count as space.
    const std::vector<Case> cases = {
        {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},
        {"10 / 4", 2.5},
        {"-(1 + 2)", -3},
        {"2 * -3", -6},
        {"-2 * 3", -6},
        {"--2", 2},
        {"7 % 3", 1},
        {"-7 % 3", -1},
        {"7.5 % 2", 1.5},
        {".5 + 1.", 1.5},
        {"1\n+\t2\r", 3},
        {"10 - 2 - 3", 5},
        {"8 / 2 / 2", 2},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2 +", std::nullopt},
        {"(1 + 2", std::nullopt},
        {"1 + 2)", std::nullopt},
        {"+2", std::nullopt},
        {"1e3", std::nullopt},
        {"2 ^ 3", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"{{x}} + 1", std::nullopt},
        {"1\v+ 2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval_number(c.expression), c.value) << c.expression;
    }
}

TEST(ArithmeticTest, DivisionByZeroIsAValueNotAnError) {
    // Compared as text because NaN is not equal to itself.
    EXPECT_EQ(text::format_number(*eval_number("1 / 0")), "inf");
    EXPECT_EQ(text::format_number(*eval_number("0 / 0")), "NaN");
    EXPECT_EQ(text::format_number(*eval_number("5 % 0")), "NaN");
}

TEST(ArithmeticTest, DeepNestingIsRefusedNotACrash) {
    // The brackets balance and repeated minus is legal, so depth alone can be the reason for the
    // refusal.
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    EXPECT_EQ(eval_number(deep), std::nullopt);
    EXPECT_EQ(eval_number(std::string(100000, '-') + "1"), std::nullopt);
}

TEST(ConditionTest, TruthAndComparisons) {
    struct Case {
        const char* condition;
        bool value;
    };
    // Without an operator, blank, 0 and false in any case are false; this goes by text, so 00 and
    // 0.0 are true. Two numbers compare by value and other text by bytes, which quotes force: "10"
    // > "9" is false because 1 sorts before 9. A missing side is empty text, so x != holds and a
    // bare != does not.
    const std::vector<Case> cases = {
        {"", false},
        {"   ", false},
        {"0", false},
        {"false", false},
        {"FALSE", false},
        {"fAlSe", false},
        {"0   ", false},
        {"00", true},
        {"0.0", true},
        {"no", true},
        {"null", true},
        {"200 == 200.0", true},
        {"abc == 'abc'", true},
        {"\"abc\" == abc", true},
        {"b > a", true},
        {"10 > 9", true},
        {"\"10\" > \"9\"", false},
        {"1 != 2", true},
        {"2 <= 2", true},
        {"3 >= 4", false},
        {"a < ab", true},
        {"x !=", true},
        {" !=", false},
        {"nan == nan", false},
        {"nan != nan", true},
        {"a => b", false},  // splits at ">": "a" > "= b" is false in byte order
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_condition(c.condition), c.value) << c.condition;
}

TEST(RuleTest, BlankMatchesAndPlaceholdersResolveLeniently) {
    const VariableMap vars{{"status", "200"}};
    // A blank rule matches, though eval_condition calls the same blank text false.
    EXPECT_TRUE(rule_matches({"", "p", ""}, vars));
    EXPECT_TRUE(rule_matches({" \t", "p", ""}, vars));
    EXPECT_TRUE(rule_matches({"{{status}} == 200", "p", ""}, vars));
    EXPECT_FALSE(rule_matches({"{{status}} == 404", "p", ""}, vars));
    // A missing variable compares with its placeholder text.
    EXPECT_TRUE(rule_matches({"{{missing}} == {{missing}}", "p", ""}, vars));
    EXPECT_FALSE(rule_matches({"{{missing}} == 200", "p", ""}, vars));
}

TEST(ResolveTest, KnownVariablesReplacedOthersKept) {
    const VariableMap vars{{"a", "1"}, {"b", "two"}};
    EXPECT_EQ(resolve("{{a}}-{{b}}-{{c}}", vars), "1-two-{{c}}");
    EXPECT_EQ(resolve("no placeholders", vars), "no placeholders");
    EXPECT_EQ(resolve("{{$uuid}}", vars).size(), 36u);
    // A refused utility keeps the variables' part, spaced placeholders too.
    EXPECT_EQ(resolve("{{ a }}{{b}}{{$randomString 1048577}}", vars),
              "1two{{$randomString 1048577}}");
    // A text that would pass the ceiling is left as written.
    const VariableMap doubling{{"a", "{{b}}{{b}}"},
                               {"b", std::string(kMaxSubstitutedBytes / 2 + 1, 'x')}};
    // b fits on its own, but two copies come to at least one byte over the ceiling, be it odd or
    // even.
    EXPECT_EQ(resolve("{{a}}", doubling), "{{a}}");
}

TEST(TransformTest, NamedOperations) {
    const schema::TextMap config{{"path", "$.a.b"}};
    struct Case {
        const char* op;
        std::string value;
        std::string result;
    };
    // Names are matched with case, and an unknown one, such as Trim or reverse, returns the value
    // unchanged; a known one that fails returns empty text. The three accented letters take six
    // bytes in UTF-8, so length 3 shows that bytes are not counted.
    const std::vector<Case> cases = {
        {"trim", "\u00a0 x y \n", "x y"},
        {"length", "\u00e9\u00e9\u00e9", "3"},
        {"jsonpath", R"({"a":{"b":"deep"}})", "deep"},
        {"jsonpath", "not a document", ""},
        {"uppercase", "stra\u00dfe", "STRASSE"},
        {"lowercase", "\u00c9COLE", "\u00e9cole"},
        {"base64encode", "hi!?", "aGkhPw=="},
        {"base64encode", "", ""},
        {"base64decode", " aGkhPw== ", "hi!?"},
        {"base64decode", "aGkhPw", ""},    // padding required
        {"base64decode", "aGkhPx==", ""},  // unused bits set: not canonical
        {"base64decode", "/w==", ""},      // 0xFF is not UTF-8
        {"base64decode", "a$==", ""},
        {"Trim", "  keep  ", "  keep  "},
        {"reverse", "abc", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transform(c.op, c.value, config), c.result) << c.op;
    EXPECT_EQ(transform("jsonpath", R"({"a":1})", {}), R"({"a":1})");
}

TEST(ListTextTest, JsonArraysAndCommaLists) {
    using List = std::vector<std::string>;
    EXPECT_EQ(parse_list(R"( ["a", 1, {"k": [true]}] )"), (List{"a", "1", R"({"k":[true]})"}));
    // Not valid JSON, so it is read as a comma list of one item.
    EXPECT_EQ(parse_list("["), List{"["});
    EXPECT_EQ(parse_list(" a , b "), (List{"a", "b"}));
    EXPECT_EQ(parse_list("a,,b,"), (List{"a", "", "b", ""}));
    EXPECT_EQ(parse_list("   "), List{});
    // Valid JSON but no array, so the comma splits it inside the quotes.
    EXPECT_EQ(parse_list(R"("x,y")"), (List{"\"x", "y\""}));
    EXPECT_EQ(parse_list("[]"), List{});
    // Numbers keep their text where no 64-bit integer or double holds them.
    EXPECT_EQ(parse_list("[18446744073709551616, -9223372036854775809, 0.10000000000000000001, "
                         "1.50, {\"id\": 12345678901234567890123}]"),
              (List{"18446744073709551616", "-9223372036854775809", "0.10000000000000000001", "1.5",
                    R"({"id":12345678901234567890123})"}));
}

}  // namespace
}  // namespace quorvel::engine::chain
