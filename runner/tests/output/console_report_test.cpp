#include "output/console_report.hpp"

#include <gtest/gtest.h>

namespace quorvel::runner::output {
namespace {

using namespace engine::report;

RunReport sample_report() {
    return RunReport{
        .duration_ms = 321,
        .suites = {{.name = "checkout",
                    .cases = {{.name = "login",
                               .duration_ms = 12,
                               .outcome = Passed{},
                               .system_out = "never shown",
                               .properties = {{"quorvel.kind", "request"}}},
                              {.name = "retry",
                               .duration_ms = 30,
                               .outcome = Passed{},
                               .properties = {{"quorvel.flaky", "true"}}},
                              {.name = "cart · status",
                               .outcome = Failed{"status was 500", "status\r\nexpected: 200\n"}},
                              {.name = "pay", .duration_ms = 5, .outcome = Errored{"", ""}},
                              {.name = "refund", .outcome = Skipped{"not taken"}},
                              {.name = "quiet", .outcome = Skipped{""}}}}},
        .specs = {{.id = "shop", .location = "u", .kind = "openapi", .version = "1.2"},
                  {.id = "bare", .location = "u", .kind = "openapi"}},
        .drift = {{.spec = "Shop",
                   .rule = "operationRemoved",
                   .breaking = true,
                   .operation = "DELETE /orders",
                   .field = "id",
                   .message = "removed"},
                  {.spec = "Shop",
                   .rule = "fieldAdded",
                   .breaking = false,
                   .operation = "GET /orders",
                   .message = "added"}}};
}

TEST(ConsoleReportTest, PlainLayout) {
    EXPECT_EQ(render_console(sample_report(), false),
              "spec shop (openapi) @ 1.2\n"
              "spec bare (openapi)\n"
              "checkout\n"
              "  ok   login (12 ms)\n"
              "  ok   retry (30 ms)\n"
              "       flaky — passed on a retry\n"
              "  FAIL cart · status (0 ms)\n"
              "       status was 500\n"
              "       status\n"
              "       expected: 200\n"
              "  ERR  pay (5 ms)\n"
              "       \n"
              "  skip refund (0 ms)\n"
              "       not taken\n"
              "  skip quiet (0 ms)\n"
              "\n"
              "contract\n"
              "  BREAKING  DELETE /orders [operationRemoved] removed\n"
              "  compatible  GET /orders [fieldAdded] added\n"
              "\n"
              "FAIL  2 passed, 1 failed, 1 errored, 2 skipped, 1 breaking + 1 compatible contract "
              "change(s)  (321 ms)\n");
}

TEST(ConsoleReportTest, ColourOnlyAddsTheCodes) {
    const RunReport report{
        .duration_ms = 4,
        .suites = {{.name = "s", .cases = {{.name = "a", .duration_ms = 1, .outcome = Passed{}}}}}};
    EXPECT_EQ(
        render_console(report, true),
        "\x1b[1ms\x1b[0m\n"
        "  \x1b[32mok  \x1b[0m a \x1b[2m(1 ms)\x1b[0m\n"
        "\n"
        "\x1b[32mPASS\x1b[0m  1 passed, 0 failed, 0 errored, 0 skipped  \x1b[2m(4 ms)\x1b[0m\n");

    std::string coloured = render_console(sample_report(), true);
    for (const char* code : {"\x1b[0m", "\x1b[1m", "\x1b[2m", "\x1b[31m", "\x1b[32m", "\x1b[33m"}) {
        for (auto at = coloured.find(code); at != std::string::npos; at = coloured.find(code)) {
            coloured.erase(at, std::string_view(code).size());
        }
    }
    EXPECT_EQ(coloured, render_console(sample_report(), false));
}

TEST(ConsoleReportTest, EmptyReportIsTheSummaryAlone) {
    EXPECT_EQ(render_console(RunReport{}, false),
              "\nPASS  0 passed, 0 failed, 0 errored, 0 skipped  (0 ms)\n");
}

TEST(ConsoleReportTest, ShowsTwentyDetailLines) {
    std::string detail;
    for (int i = 1; i <= 25; ++i)
        detail += "line " + std::to_string(i) + "\n";
    const RunReport report{
        .suites = {{.name = "s", .cases = {{.name = "c", .outcome = Failed{"m", detail}}}}}};
    const std::string text = render_console(report, false);
    EXPECT_NE(text.find("       m\n       line 1\n"), std::string::npos);
    EXPECT_NE(text.find("       line 20\n\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("line 21"), std::string::npos);
}

TEST(ConsoleReportTest, CompatibleDriftAloneStillPasses) {
    const RunReport report{
        .drift = {
            {.rule = "fieldAdded", .breaking = false, .operation = "GET /", .message = "added"}}};
    EXPECT_TRUE(render_console(report, false)
                    .ends_with("\nPASS  0 passed, 0 failed, 0 errored, 0 skipped, 0 breaking + 1 "
                               "compatible contract "
                               "change(s)  (0 ms)\n"));
}

}  // namespace
}  // namespace quorvel::runner::output

namespace quorvel::runner::output {
namespace {

using namespace engine::report;

// Response bytes must not reach the terminal as control sequences; only tab
// and line feed keep their meaning.
TEST(ConsoleReportTest, ControlCharactersInValuesAreShownAsEscapes) {
    const std::string clear_screen = "\x1b[2J";
    const std::string c1_csi =
        "\xc2\x9b"
        "31m";  // U+009B, the one-byte CSI
    const RunReport run{
        .suites = {{.name = "suite\x07",
                    .cases = {{.name = "name" + clear_screen,
                               .outcome = Failed{"got\rover\x7f" + c1_csi,
                                                 "a\tb\n" + clear_screen + "\xc2\x85x\xc2\xa0y"}},
                              {.name = "skipped", .outcome = Skipped{"why\x1b]0;title\x07"}}}}},
        .specs = {{.id = "id\x1b", .location = "u", .kind = "openapi"}},
        .drift = {{.rule = "r\x01", .operation = "GET /\x1b", .message = "m\x9b"}}};
    const std::string text = render_console(run, false);
    EXPECT_EQ(text,
              "spec id\\x1b (openapi)\n"
              "suite\\x07\n"
              "  FAIL name\\x1b[2J (0 ms)\n"
              "       got\\x0dover\\x7f\\u{9b}31m\n"
              "       a\tb\n"
              "       \\x1b[2J\\u{85}x\xc2\xa0y\n"
              "  skip skipped (0 ms)\n"
              "       why\\x1b]0;title\\x07\n"
              "\n"
              "contract\n"
              "  compatible  GET /\\x1b [r\\x01] m\x9b\n"
              "\n"
              "FAIL  0 passed, 1 failed, 0 errored, 1 skipped, 0 breaking + 1 compatible contract "
              "change(s)  (0 ms)\n");
    // With colour on, the only ESC bytes are the report's own colour codes.
    const std::string coloured = render_console(run, true);
    for (std::size_t at = coloured.find('\x1b'); at != std::string::npos;
         at = coloured.find('\x1b', at + 1)) {
        const auto code = coloured.substr(at, 4);
        EXPECT_TRUE(code == "\x1b[0m" || code == "\x1b[1m" || code == "\x1b[2m" ||
                    code.starts_with("\x1b[3"))
            << "stray ESC at " << at;
    }
}

}  // namespace
}  // namespace quorvel::runner::output
