#include "quorvel/engine/text/unicode_case.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::engine::text {
namespace {

// Root-locale full mapping: characters that grow, language rules that must
// not apply, the context-dependent final sigma, and lossy decoding first.
TEST(UnicodeCase, MapsByRootLocaleFullRules) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Row {
        std::string in, upper, lower;
    };
    const Row rows[] = {
        {"", "", ""},
        {"Hello, World 42_x", "HELLO, WORLD 42_X", "hello, world 42_x"},
        {"stra\u00dfe", "STRASSE", "stra\u00dfe"},  // ß has no one-letter capital
        {"\ufb01le", "FILE", "\ufb01le"},           // the ligature ﬁ becomes two letters
        {"\u00c9cole", "\u00c9COLE", "\u00e9cole"},
        {"\u0130z", "\u0130Z", "i\u0307z"},  // İ lowers to i + combining dot
        {"\u0131i", "II", "\u0131i"},        // dotless ı, no Turkish dotted İ
        {"\u039f\u0394\u039f\u03a3", "\u039f\u0394\u039f\u03a3",
         "\u03bf\u03b4\u03bf\u03c2"},  // word-final Σ lowers to ς
        {"\u03a3\u0391\u03a3 \u0391", "\u03a3\u0391\u03a3 \u0391",
         "\u03c3\u03b1\u03c2 \u03b1"},                     // only the one ending a word
        {"\u03ac\u03c2", "\u0386\u03a3", "\u03ac\u03c2"},  // accents kept: no Greek rules
        {"a\xFF"
         "b\xE2\x82",
         "A" + r + "B" + r, "a" + r + "b" + r},
        {std::string("a\0\u00e9", 4), std::string("A\0\u00c9", 4),
         std::string("a\0\u00e9", 4)},  // NUL is a character like any other
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_upper_full(row.in), row.upper) << row.in;
        EXPECT_EQ(to_lower_full(row.in), row.lower) << row.in;
    }
    EXPECT_TRUE(full_case_mapping_available());
}

// A result several times the input's length needs more room than a first
// guess gives.
TEST(UnicodeCase, ResultLongerThanTheInput) {
    std::string in, expected;
    for (int i = 0; i < 500; ++i) {
        in += "\u0390";  // ΐ: one character, three when upper-cased
        expected += "\u0399\u0308\u0301";
    }
    EXPECT_EQ(to_upper_full(in), expected);
}

bool icu_mapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
    return text.find("libicuuc") != std::string::npos;
}

// Runs in a fresh process (re-executed test binary), so no earlier test has
// loaded ICU already. Exits 0 when every step held.
void check_icu_loads_on_first_non_ascii_use() {
    const auto fail = [](const char* what) {
        fmt::print(stderr, "{}\n", what);
        _exit(1);
    };
    if (icu_mapped() || icu_loaded()) fail("ICU loaded before any case mapping");
    if (to_upper_full("plain ASCII text") != "PLAIN ASCII TEXT" ||
        to_lower_full("MIXED Case 1") != "mixed case 1") {
        fail("wrong ASCII mapping");
    }
    if (icu_mapped() || icu_loaded()) fail("an ASCII-only mapping loaded ICU");
    // Several threads race to be the first non-ASCII call.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result] { result = to_upper_full("stra\u00dfe"); });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        if (result != "STRASSE") fail("wrong mapping from a racing thread");
    }
    if (!icu_loaded() || !icu_mapped()) fail("a non-ASCII mapping did not load ICU");
    _exit(0);
}

TEST(UnicodeCaseDeathTest, IcuIsLoadedOnlyByTheFirstNonAsciiMapping) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_icu_loads_on_first_non_ascii_use(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::engine::text
