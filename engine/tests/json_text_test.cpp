/*
 * Checks JSON text output: number notation, compact values in member order, and repair of invalid
 * UTF-8.
 */
#include "quorvel/engine/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel::engine::json {
namespace {

// Plain notation runs from 1e-5 to below 1e16; 1e-6 and 1e16 take an exponent. Whole values keep
// ".0", and infinity, which JSON lacks, becomes null.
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
    EXPECT_EQ(compact(value),
              R"({"z":1,"a":[true,null,-2,18446744073709551615],"s":"q\"\\\n\u0007é"})");
}

TEST(JsonText, InvalidUtf8IsReplaced) {
    std::string out;
    // The stray byte and the cut-off sequence each become U+FFFD. The literal is split because
    // "\xFFb" would read b as another hex digit.
    append_string(out,
                  "a\xFF"
                  "b\xC3");
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace quorvel::engine::json
