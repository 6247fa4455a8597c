#include "quorvel/engine/placeholder/substitution.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>

namespace quorvel::engine {
namespace {

std::string sub(std::string_view text, const VariableMap& variables) {
    auto result = substitute(text, variables);
    return result ? *result : "error: " + result.error().display();
}

struct SubCase {
    std::string_view text;
    VariableMap variables;
    std::string_view expected;
};

class Substitutes : public ::testing::TestWithParam<SubCase> {};

TEST_P(Substitutes, Text) {
    EXPECT_EQ(sub(GetParam().text, GetParam().variables), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Order, Substitutes,
    ::testing::Values(
        // A value resolves a placeholder whose name sorts after its own.
        SubCase{"{{a}}", {{"a", "{{b}}"}, {"b", "x"}}, "x"},
        SubCase{"{{b}}", {{"b", "{{a}}"}, {"a", "x"}}, "{{a}}"},
        SubCase{"{{self}}", {{"self", "{{self}}"}}, "{{self}}"},
        SubCase{"{{host}}/{{host}}", {{"host", "h"}}, "h/h"},
        SubCase{"{{api.base-url}}/x", {{"api.base-url", "u"}}, "u/x"},
        SubCase{"{{Token}}", {{"token", "t"}}, "{{Token}}"}, SubCase{"[{{e}}]", {{"e", ""}}, "[]"},
        SubCase{"?q={{v}}", {{"v", "a&b=\"c\"/d"}}, "?q=a&b=\"c\"/d"},
        SubCase{"{{{{a}}}}", {{"a", "x"}}, "{{x}}"}, SubCase{"{{ab}}", {{"a", "x"}}, "{{ab}}"},
        SubCase{"{{missing}}", {}, "{{missing}}"},
        // The spaced form is replaced too, as the strict check accepts it.
        SubCase{"{{ name }}-{{name}}-{{\tname\u3000}}", {{"name", "v"}}, "v-v-v"},
        SubCase{"{{ name}}", {{"name", "v"}}, "v"},
        // Names the pattern cannot capture are replaced only as written.
        SubCase{"{{}}|{{ }}", {{"", "E"}}, "E|{{ }}"},
        SubCase{"{{a b}}|{{ a b }}", {{"a b", "S"}}, "S|{{ a b }}"},
        // Utilities are expanded last, also when a value brought them in.
        SubCase{"{{x}}", {{"x", "{{$randomInt 7 7}}"}}, "7"},
        SubCase{"{{$randomInt 3 3}}", {}, "3"}));

TEST(Unresolved, ListsNamesInFirstAppearanceOrderWithoutRepeats) {
    const VariableMap vars{{"host", "h"}};
    EXPECT_EQ(unresolved_placeholders("{{host}}/{{missing}}/{{other}}/{{missing}}", vars),
              (std::vector<std::string>{"missing", "other"}));
    EXPECT_TRUE(unresolved_placeholders("{{$uuid}} {{1abc}} {{}} {{a b}}", {}).empty());
    EXPECT_EQ(unresolved_placeholders("{{ spaced }}", {}), (std::vector<std::string>{"spaced"}));
    EXPECT_EQ(unresolved_placeholders("{{api.base-url}}", {}),
              (std::vector<std::string>{"api.base-url"}));
    EXPECT_TRUE(unresolved_placeholders("{{api.base-url}}", {{"api.base-url", "x"}}).empty());
}

TEST(SubstituteChecked, ReportsTheFirstUnresolvedNameWithTheLabel) {
    const VariableMap vars{{"host", "h"}};
    int label_calls = 0;
    const auto label = [&] {
        ++label_calls;
        return std::string("header X-Id");
    };
    const auto failed =
        substitute_checked("{{host}}/{{missing}}/{{other}}/{{missing}}", vars, true, label);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (EngineError::unresolved_variable("missing", "header X-Id")));
    EXPECT_EQ(label_calls, 1);

    const auto spaced = substitute_checked("{{ missing }}", vars, true, label);
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error().unresolved()->name, "missing");

    const auto case_differs = substitute_checked("{{Host}}", vars, true, label);
    ASSERT_FALSE(case_differs);
    EXPECT_EQ(case_differs.error().unresolved()->name, "Host");
}

TEST(SubstituteChecked, BuildsTheLabelOnlyOnError) {
    int label_calls = 0;
    const auto label = [&] {
        ++label_calls;
        return std::string("url");
    };
    const auto ok = substitute_checked("{{a}}", {{"a", "1"}}, true, label);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "1");
    const auto lenient = substitute_checked("{{missing}}", {}, false, label);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient, "{{missing}}");
    EXPECT_EQ(label_calls, 0);
}

TEST(SubstituteChecked, PlaceholdersBroughtInByValuesNeverFail) {
    const auto result =
        substitute_checked("{{b}}", {{"b", "{{a}}"}, {"a", "x"}}, true, [] { return "url"; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "{{a}}");
}

TEST(SubstituteChecked, WhatTheCheckAcceptsIsWhatGetsSent) {
    const auto result = substitute_checked("Bearer {{ token }}", {{"token", "abc"}}, true,
                                           [] { return "header Authorization"; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "Bearer abc");
}

TEST(SubstituteChecked, OverLongRandomStringFailsWithTheLabel) {
    const auto result =
        substitute_checked("{{$randomString 2000000}}", {}, false, [] { return "body"; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "body failed: body: `{{$randomString 2000000}}` asks for 2000000 characters — the "
              "limit is 1048576 (1 MiB)");
}

// Variables v00 ... v{n-1}, each naming the next one twice; the last is a
// letter. {{v00}} doubles once per variable.
VariableMap doubling(int count) {
    VariableMap variables;
    for (int i = 0; i < count; ++i) {
        const std::string next = fmt::format("{{{{v{:02}}}}}", i + 1);
        variables.emplace(fmt::format("v{:02}", i), i + 1 < count ? next + next : "x");
    }
    return variables;
}

// A value of `size` letters.
VariableMap one_value(std::size_t size) {
    return {{"a", std::string(size, 'a')}};
}

// Growth is refused while it happens: these finish at once and hold no more
// than the ceiling, where unbounded substitution would build gigabytes. The
// texts and variables are built only as each case runs.
TEST(SubstitutionCeiling, RefusesGrowthPastIt) {
    struct Case {
        std::string_view what;
        std::function<std::string()> text;
        std::function<VariableMap()> variables;
        std::size_t expected_size;  // 0: refused at the ceiling
    };
    const auto written = [](std::string_view text) { return [text] { return std::string(text); }; };
    const Case cases[] = {
        {"a value that fills the ceiling", written("[{{a}}]"),
         [] { return one_value(kMaxSubstitutedBytes - 2); }, kMaxSubstitutedBytes},
        {"a value one byte longer", written("[{{a}}]"),
         [] { return one_value(kMaxSubstitutedBytes - 1); }, 0},
        {"text after the value", written("{{a}}!"), [] { return one_value(kMaxSubstitutedBytes); },
         0},
        // The last of 24 variables is written 2^23 times; on the way the text
        // held 2^22 copies of "{{v23}}{{v23}}", 56 MiB. With 25 it would hold
        // 112 MiB, and is refused there, not once it is done.
        {"doubling within the ceiling", written("{{v00}}"), [] { return doubling(24); },
         std::size_t{1} << 23},
        {"doubling past it on the way", written("{{v00}}"), [] { return doubling(25); }, 0},
        // Few placeholders in the text as written, many once variables
        // have doubled them.
        {"random strings multiplied by variables", written("{{v00}}"),
         [] {
             auto variables = doubling(8);
             variables["v07"] = "{{$randomString 1048576}}";
             return variables;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result =
            substitute_checked(c.text(), c.variables(), true, [] { return "body"; });
        if (c.expected_size != 0) {
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(result->size(), c.expected_size);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "body failed: body: the substituted text would grow past 67108864 bytes, the "
                  "most one text may hold — variables whose values name other variables, or "
                  "utility placeholders asking for long values, multiply it");
    }
}

TEST(SubstitutionCeiling, TextWrittenLongerThanItMayStillBeSentButNotGrow) {
    std::string text(kMaxSubstitutedBytes + 10, 'a');
    text.replace(0, 5, "{{a}}");
    const auto same = substitute(text, {{"a", "bcdef"}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), text.size());
    EXPECT_FALSE(substitute(text, {{"a", "bcdefg"}}));
}

TEST(HasPlaceholder, SeesVariablesAndUtilitiesAsWritten) {
    EXPECT_TRUE(has_placeholder("/data/{{file}}"));
    EXPECT_TRUE(has_placeholder("/data/{{ file }}"));
    EXPECT_TRUE(has_placeholder("/data/{{$uuid}}"));
    EXPECT_TRUE(has_placeholder("/data/{{$unknown"));
    EXPECT_FALSE(has_placeholder("/data/file.txt"));
    EXPECT_FALSE(has_placeholder("/data/{{file"));
    EXPECT_FALSE(has_placeholder("/data/}}{{"));
    // No placeholder names, but substitution fills them from a variable of
    // that name, so a path written so is a substituted one.
    for (const char* text : {"/data/{{1abc}}", "{{a b}}", "{{}}"}) {
        EXPECT_TRUE(has_placeholder(text)) << text;
    }
}

}  // namespace
}  // namespace quorvel::engine
