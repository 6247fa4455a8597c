#include <gtest/gtest.h>

#include <string>

#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine {
namespace {

TEST(LenientSubstitutionTest, KnownVariablesReplacedOthersKept) {
    const VariableMap vars{{"a", "1"}, {"b", "two"}};
    EXPECT_EQ(substitute_leniently("{{a}}-{{b}}-{{c}}", vars), "1-two-{{c}}");
    EXPECT_EQ(substitute_leniently("no placeholders", vars), "no placeholders");
    EXPECT_EQ(substitute_leniently("{{$uuid}}", vars).size(), 36u);
    // A refused utility keeps the variables' part, spaced placeholders too.
    EXPECT_EQ(substitute_leniently("{{ a }}{{b}}{{$randomString 1048577}}", vars),
              "1two{{$randomString 1048577}}");
    // A text that would pass the ceiling is left as written.
    const VariableMap doubling{{"a", "{{b}}{{b}}"},
                               {"b", std::string(kMaxSubstitutedBytes / 2 + 1, 'x')}};
    EXPECT_EQ(substitute_leniently("{{a}}", doubling), "{{a}}");
}

}  // namespace
}  // namespace quorvel::engine
