/*
 * Runs one table of inputs through parse_unsigned_decimal under both overflow rules. The two
 * expected columns differ only for pure digit strings beyond 64 bits, where refuse gives nullopt
 * and saturate gives the largest value; malformed text is nullopt under both.
 */
#include "quorvel/engine/text/unsigned_decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::engine::text {
namespace {

// 18446744073709551615, that is 2^64 - 1. The table holds this number and the next one up, so an
// off-by-one in the overflow check fails a row.
constexpr std::uint64_t kMax = UINT64_MAX;

TEST(UnsignedDecimalTest, DigitsWithOneOptionalPlusAndTheOverflowRuleChosen) {
    const struct {
        std::string in;
        std::optional<std::uint64_t> refused;
        std::optional<std::uint64_t> saturated;
    } cases[] = {
        {"900", 900, 900},
        {"+900", 900, 900},
        {"0", 0, 0},
        {"007", 7, 7},
        {"-5", std::nullopt, std::nullopt},
        {"++5", std::nullopt, std::nullopt},
        {"60s", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {" 60", std::nullopt, std::nullopt},
        {"60 ", std::nullopt, std::nullopt},
        {"١٢", std::nullopt, std::nullopt},  // digits, but not ASCII ones
        {"18446744073709551615", kMax, kMax},
        {"18446744073709551616", std::nullopt, kMax},
        {"99999999999999999999999", std::nullopt, kMax},
        // Past the range, a non-digit still makes it no number at all.
        {"99999999999999999999999x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_unsigned_decimal(c.in, Overflow::refuse), c.refused) << c.in;
        EXPECT_EQ(parse_unsigned_decimal(c.in, Overflow::saturate), c.saturated) << c.in;
    }
}

}  // namespace
}  // namespace quorvel::engine::text
