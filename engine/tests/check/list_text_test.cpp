#include "check/list_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::engine::check {
namespace {

TEST(ListTextTest, JsonArraysAndCommaLists) {
    using List = std::vector<std::string>;
    EXPECT_EQ(parse_list(R"( ["a", 1, {"k": [true]}] )"), (List{"a", "1", R"({"k":[true]})"}));
    EXPECT_EQ(parse_list("["), List{"["});
    EXPECT_EQ(parse_list(" a , b "), (List{"a", "b"}));
    EXPECT_EQ(parse_list("a,,b,"), (List{"a", "", "b", ""}));
    EXPECT_EQ(parse_list("   "), List{});
    EXPECT_EQ(parse_list(R"("x,y")"), (List{"\"x", "y\""}));
    EXPECT_EQ(parse_list("[]"), List{});
    // Numbers keep their text where no 64-bit integer or double holds them.
    EXPECT_EQ(parse_list("[18446744073709551616, -9223372036854775809, 0.10000000000000000001, "
                         "1.50, {\"id\": 12345678901234567890123}]"),
              (List{"18446744073709551616", "-9223372036854775809", "0.10000000000000000001", "1.5",
                    R"({"id":12345678901234567890123})"}));
}

}  // namespace
}  // namespace quorvel::engine::check
