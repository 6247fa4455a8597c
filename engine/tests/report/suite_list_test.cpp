#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "quorvel/engine/report/report.hpp"
#include "report_fixture.hpp"

namespace quorvel::engine::report {
namespace {

// Suites with every field in use: each outcome, texts equal to the suite's
// name and not, empty and repeated texts, bytes that are not UTF-8, the
// largest duration, and property maps of several sizes.
std::vector<ReportSuite> varied_suites() {
    std::vector<ReportSuite> suites;
    suites.push_back(testing::full_report().suites[0]);
    suites.push_back(ReportSuite{});
    suites.push_back(ReportSuite{.name = "data [row 1]",
                                 .duration_ms = 18446744073709551615u,
                                 .cases = {{.name = "data [row 1]",
                                            .classname = "data [row 1]",
                                            .duration_ms = 127,
                                            .outcome = Passed{}},
                                           {.name = "",
                                            .classname = "",
                                            .duration_ms = 128,
                                            .outcome = Failed{"", ""},
                                            .system_out = "\xff\xfe bytes",
                                            .properties = {{"", ""}, {"a", "a"}}},
                                           {.name = "check · status",
                                            .classname = "data [row 1].teardown",
                                            .outcome = Skipped{""},
                                            .properties = {{"quorvel.kind", "assert"}}}},
                                 .properties = {{"quorvel.status", "failed"}}});
    suites.push_back(ReportSuite{.name = std::string(300, 'n'),
                                 .cases = {{.name = std::string(70000, 'x'),
                                            .classname = "data [row 1]",
                                            .outcome = Errored{"data [row 1]", "\n"}}}});
    return suites;
}

TEST(SuiteListTest, GivesBackEachSuiteAsItWasAdded) {
    const std::vector<ReportSuite> suites = varied_suites();
    SuiteList list;
    for (const ReportSuite& suite : suites)
        list.push_back(suite);
    ASSERT_EQ(list.size(), suites.size());
    for (std::size_t i = 0; i < suites.size(); ++i)
        EXPECT_EQ(list[i], suites[i]) << "suite " << i;
    std::size_t seen = 0;
    for (const ReportSuite suite : list)
        EXPECT_EQ(suite, suites[seen++]);
    EXPECT_EQ(seen, suites.size());
}

// A copy looks its texts up in its own table: one that kept the original's
// would read freed texts once the original is gone, and pack a repeated
// text added later under the original's index.
TEST(SuiteListTest, ACopyAndAMovedListStandOnTheirOwn) {
    const std::vector<ReportSuite> suites = varied_suites();
    auto original = std::make_unique<SuiteList>();
    original->push_back(suites[0]);
    SuiteList copy = *original;
    SuiteList assigned;
    assigned = *original;
    SuiteList moved = std::move(*original);
    original.reset();
    for (SuiteList* list : {&copy, &assigned, &moved}) {
        list->push_back(suites[0]);
        list->push_back(suites[2]);
        ASSERT_EQ(list->size(), 3u);
        EXPECT_EQ((*list)[0], suites[0]);
        EXPECT_EQ((*list)[1], suites[0]);
        EXPECT_EQ((*list)[2], suites[2]);
    }
    EXPECT_EQ(copy, moved);
}

TEST(SuiteListTest, ReplacesOneSuiteAndComparesSuiteBySuite) {
    const std::vector<ReportSuite> suites = varied_suites();
    SuiteList list{suites[0], suites[1], suites[2]};
    const SuiteList before = list;
    list.replace(1, suites[3]);
    EXPECT_EQ(list[0], suites[0]);
    EXPECT_EQ(list[1], suites[3]);
    EXPECT_EQ(list[2], suites[2]);
    EXPECT_NE(list, before);
    list.replace(1, suites[1]);
    EXPECT_EQ(list, before);
    EXPECT_NE(list, (SuiteList{suites[0], suites[1]}));
}

}  // namespace
}  // namespace quorvel::engine::report
