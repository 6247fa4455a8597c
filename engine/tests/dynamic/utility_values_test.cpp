/*
 * Checks the values that generators produce from a function, its text arguments and a row index.
 * The `eval` helper turns a failure into text, so results and errors are compared alike. Sequences
 * and lists are exact, while random output is judged by length, alphabet or difference.
 */
#include "dynamic/utility_values.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>

namespace quorvel::engine::dynamic {
namespace {

std::string eval(UtilityFn fn, std::map<std::string, std::string> args, std::int64_t index = 0) {
    auto result = eval_utility(fn, args, index);
    return result ? *result : "error: " + result.error().display();
}

TEST(GeneratorNode, SequenceWrapsInTwosComplement) {
    EXPECT_EQ(eval(UtilityFn::sequence, {{"start", "10"}, {"step", "-2"}}, 3), "4");
    EXPECT_EQ(eval(UtilityFn::sequence, {}, 5), "5");
    // Arguments that are not whole numbers fall back to start 0 and step 1, so index 2 gives 0 + 2
    // * 1 = 2.
    EXPECT_EQ(eval(UtilityFn::sequence, {{"start", "x"}, {"step", "1.5"}}, 2), "2");
    EXPECT_EQ(eval(UtilityFn::sequence, {{"start", "9223372036854775807"}}, 1),
              "-9223372036854775808");
}

TEST(GeneratorNode, ListCyclesOverTrimmedPieces) {
    const std::map<std::string, std::string> args{{"values", "a, b ,,c"}};
    // The empty piece counts, making four. Negative indexes count back from the end: -5 wraps to
    // position 3, "c".
    const std::vector<std::pair<std::int64_t, std::string_view>> cases{
        {0, "a"}, {1, "b"}, {2, ""}, {3, "c"}, {4, "a"}, {-1, "c"}, {-4, "a"}, {-5, "c"}};
    for (const auto& [index, expected] : cases) {
        EXPECT_EQ(eval(UtilityFn::list, args, index), expected) << index;
    }
    EXPECT_EQ(eval(UtilityFn::list, {}, 3), "");
}

TEST(GeneratorNode, OtherFunctions) {
    EXPECT_EQ(eval(UtilityFn::randomInt, {{"min", "3"}, {"max", "3"}}), "3");
    EXPECT_EQ(eval(UtilityFn::randomString, {{"length", "5"}}).size(), 5u);
    EXPECT_EQ(eval(UtilityFn::randomString, {}).size(), 16u);
    EXPECT_EQ(eval(UtilityFn::uuid, {}).size(), 36u);
    EXPECT_NE(eval(UtilityFn::timestamp, {{"format", "iso"}}).find('T'), std::string::npos);
    // The format name is case-sensitive; "ISO" does not select the ISO form.
    EXPECT_EQ(eval(UtilityFn::timestamp, {{"format", "ISO"}}).find('T'), std::string::npos);
    EXPECT_EQ(eval(UtilityFn::randomString, {{"length", "2000000"}}),
              "error: body failed: the randomString generator asks for 2000000 characters — the "
              "limit is 1048576 (1 MiB)");
}

TEST(Timestamps, IsoFormOfKnownInstants) {
    EXPECT_EQ(iso_timestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso_timestamp(1709967900), "2024-03-09T07:05:00Z");
    EXPECT_EQ(iso_timestamp(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(iso_timestamp(253402300800), "10000-01-01T00:00:00Z");  // five-digit year
}

TEST(RandomAlnum, UsesTheWholeAlphabet) {
    // With 20000 draws over 62 characters, missing one by chance is practically impossible.
    const std::string text = random_alnum(20000);
    const std::set<char> seen(text.begin(), text.end());
    EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
}  // namespace quorvel::engine::dynamic

#include <thread>

namespace quorvel::engine::dynamic {
namespace {

TEST(RandomSource, ThreadsDrawIndependentValues) {
    std::string other;
    std::thread worker([&] { other = uuid_v4(); });
    worker.join();
    EXPECT_NE(uuid_v4(), other);
}

}  // namespace
}  // namespace quorvel::engine::dynamic
