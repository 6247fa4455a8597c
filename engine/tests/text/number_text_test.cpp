/*
 * Pins how doubles turn into text and back. format_number must print whole numbers without a
 * decimal point and others with the shortest digits that read back the same, without an exponent,
 * while read_number takes decimal notation and spelled-out infinities and NaN, and answers nullopt
 * for text that breaks the form.
 */
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::engine::text {
namespace {

TEST(NumberTextTest, IntegersPlainAndOthersShortestWithoutExponent) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {3.0, "3"},
        {-0.0, "0"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
        {-1.5, "-1.5"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
    // 1e300 has no exact binary form, so a 1 and 300 zeros is the shortest round-trip text padded
    // out, not the stored value's exact digits.
    const std::string big = format_number(1e300);
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.front(), '1');
    EXPECT_EQ(big.find_first_not_of('0', 1), std::string::npos);
}

TEST(NumberTextTest, ReadsDecimalFormsOnly) {
    EXPECT_EQ(read_number("5"), 5);
    EXPECT_EQ(read_number("+5.0"), 5);
    EXPECT_EQ(read_number("-.5"), -0.5);
    EXPECT_EQ(read_number("5."), 5);
    EXPECT_EQ(read_number("1e3"), 1000);
    EXPECT_EQ(read_number("1E-2"), 0.01);
    EXPECT_TRUE(std::isinf(*read_number("Infinity")));
    EXPECT_TRUE(std::isinf(*read_number("-INF")));
    EXPECT_TRUE(std::isnan(*read_number("nan")));
    // Too large for a double is still a number: it reads as infinity, not nullopt.
    EXPECT_TRUE(std::isinf(*read_number("1e999")));
    for (const char* bad : {"", " 5", "5 ", "1e", ".", "0x10", "1,5", "nan(1)", "abc", "--1"}) {
        EXPECT_EQ(read_number(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quorvel::engine::text
