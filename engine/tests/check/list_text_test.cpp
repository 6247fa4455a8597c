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
}

}  // namespace
}  // namespace quorvel::engine::check
