/*
 * Renders hand-built run reports with render_console and compares the text, first as whole
 * layouts, then for control characters held in the values. Colour is checked against the plain
 * rendering: with the colour codes taken out, both must be equal. The later tests send a probe
 * text through each entry of kConsoleRoads with each of kLineBreakers, and use report_lines and
 * holds_a_control to judge the result line by line.
 */
#include "output/console_report.hpp"

#include <gtest/gtest.h>

namespace quorvel::runner::output {
namespace {

using namespace engine::report;

// Covers a plain pass, a pass marked flaky by its property, a failure with CR LF in its detail, an
// error with empty texts, and skips with and without a reason. The run's 321 ms is a value of its
// own, not the sum of the cases (12 + 30 + 5 = 47), so the summary shows which one is used.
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

// An empty error message still gets its indented blank line, while an empty skip reason gets none.
// The flaky case counts among the 2 passed, the CR before a line feed is dropped, and a spec
// without a version loses the @ as well. The system_out text and the drift's spec and field do not
// appear.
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

// The padding of ok to four characters sits inside the colour codes, so both renderings keep the
// same columns. The large sample then covers the other labels by comparison.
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
    // A code missing from this list stays in the text and fails the comparison, so a new colour in
    // the renderer needs an entry here.
    for (const char* code : {"\x1b[0m", "\x1b[1m", "\x1b[2m", "\x1b[31m", "\x1b[32m", "\x1b[33m"}) {
        // Searching from the start again ends because each erase shortens the text. The length is
        // taken from the code itself: \x1b[0m has 4 bytes, \x1b[31m has 5.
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

// One compatible entry is enough for both contract counts to be printed, the zero included. Only
// the end is compared, because the contract section comes before it.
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

// Response bytes must not reach the terminal as control sequences; a
// detail's line feeds are its lines, every other control is escaped.
TEST(ConsoleReportTest, ControlCharactersInValuesAreShownAsEscapes) {
    const std::string clear_screen = "\x1b[2J";
    // The literal is split because a hex escape takes all the hex digits that follow: joined,
    // \x9b31 would be read as one escape.
    const std::string c1_csi =
        "\xc2\x9b"
        "31m";  // U+009B, the one-byte CSI
    // The values mix C0 controls, DEL and two-byte C1 controls with c2 a0, a no-break space that
    // must come through unchanged. In the detail, the tab becomes \t while the line feed beside it
    // starts a new indented line.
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
              "       got\\rover\\x7f\\u{9b}31m\n"
              "       a\\tb\n"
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
        // Four bytes tell the report's dim code \x1b[2m from the clear-screen value \x1b[2J. The
        // foreground colours have five bytes, such as \x1b[31m, so they are matched by their
        // start.
        const auto code = coloured.substr(at, 4);
        EXPECT_TRUE(code == "\x1b[0m" || code == "\x1b[1m" || code == "\x1b[2m" ||
                    code.starts_with("\x1b[3"))
            << "stray ESC at " << at;
    }
}

// A text from outside carrying a line break, or a control a terminal acts
// on, through every road into the console report: it stays inside the line
// the report gives it (a detail inside its indented lines), so no line of the
// report starts with what the outside text put after the break, the report
// has exactly the lines it has without the break, and no control byte but
// the report's own line feeds reaches the terminal.
struct ConsoleRoad {
    const char* name;
    RunReport (*report)(const std::string& text);
};

RunReport with_failed(std::string message, std::string detail) {
    return RunReport{
        .suites = {
            {.name = "s",
             .cases = {{.name = "c", .outcome = Failed{std::move(message), std::move(detail)}}}}}};
}

// Each row puts the text into one field and gives any other field it sets a short constant, so a
// mismatch points at that field. A failure's detail has no row: its line feeds are real lines,
// which would upset the equal line count, and DetailLinesAreIndentedAndEscaped covers it.
const ConsoleRoad kConsoleRoads[] = {
    {"suite name", [](const std::string& t) { return RunReport{.suites = {{.name = t}}}; }},
    {"case name",
     [](const std::string& t) {
         return RunReport{.suites = {{.name = "s", .cases = {{.name = t, .outcome = Passed{}}}}}};
     }},
    {"failed message", [](const std::string& t) { return with_failed(t, "d"); }},
    {"errored message",
     [](const std::string& t) {
         return RunReport{
             .suites = {{.name = "s", .cases = {{.name = "c", .outcome = Errored{t, ""}}}}}};
     }},
    {"skip reason",
     [](const std::string& t) {
         return RunReport{
             .suites = {{.name = "s", .cases = {{.name = "c", .outcome = Skipped{t}}}}}};
     }},
    {"spec id",
     [](const std::string& t) { return RunReport{.specs = {{.id = t, .kind = "openapi"}}}; }},
    {"spec kind",
     [](const std::string& t) { return RunReport{.specs = {{.id = "i", .kind = t}}}; }},
    {"spec version",
     [](const std::string& t) {
         return RunReport{.specs = {{.id = "i", .kind = "openapi", .version = t}}};
     }},
    {"drift operation",
     [](const std::string& t) {
         return RunReport{.drift = {{.rule = "r", .operation = t, .message = "m"}}};
     }},
    {"drift rule",
     [](const std::string& t) {
         return RunReport{.drift = {{.rule = t, .operation = "o", .message = "m"}}};
     }},
    {"drift message",
     [](const std::string& t) {
         return RunReport{.drift = {{.rule = "r", .operation = "o", .message = t}}};
     }},
};

// Line feed, CR LF, a lone CR, form feed and vertical tab, ESC E and the C1
// NEL (next line on many terminals), BEL, another C0, DEL and a C1 CSI.
const char* const kLineBreakers[] = {"\n",
                                     "\r\n",
                                     "\r",
                                     "\f",
                                     "\v",
                                     "\x1b"
                                     "E",
                                     "\xc2\x85",
                                     "\x07",
                                     "\x01",
                                     "\x7f",
                                     "\xc2\x9b"};

// Splits at line feeds alone, so a stray CR or form feed stays inside its line for holds_a_control
// to find. Text after the last line feed would be missing from the result, hence the check at the
// end.
std::vector<std::string> report_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    EXPECT_EQ(from, text.size()) << "the report ends with a line feed";
    return lines;
}

// Looks for C0 bytes, DEL and the UTF-8 form of U+0080 to U+009F, which is c2 followed by 80 to
// 9f. So c2 85 counts, and c2 a0 does not.
bool holds_a_control(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, 0xc2 would be negative without the cast and so below 0x20, and
        // ordinary UTF-8 text would count as a control.
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        if (byte == 0xc2 && i + 1 < line.size() &&
            static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(line[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

TEST(ConsoleReportTest, OutsideLineBreaksStayInsideTheirLine) {
    for (const auto& road : kConsoleRoads) {
        // The probe without a breaker gives the line count to expect, which differs by road: a
        // drift report has contract lines that a suite report lacks.
        const std::size_t plain_lines =
            report_lines(render_console(road.report("/xINJECTED /y"), false)).size();
        for (const char* breaker : kLineBreakers) {
            SCOPED_TRACE(::testing::Message() << road.name << " with "
                                              << ::testing::PrintToString(std::string(breaker)));
            const std::string text =
                render_console(road.report(std::string("/x") + breaker + "INJECTED /y"), false);
            const auto lines = report_lines(text);
            EXPECT_EQ(lines.size(), plain_lines) << text;
            for (const auto& line : lines) {
                EXPECT_FALSE(line.starts_with("INJECTED")) << text;
                EXPECT_FALSE(holds_a_control(line)) << text;
            }
            // Dropping the text would pass the checks above, so the part after the breaker must
            // still be found in one piece.
            EXPECT_NE(text.find("INJECTED /y"), std::string::npos) << "the text is still shown";
        }
    }
}

// A detail's own lines are shown as indented lines; what they hold besides
// is escaped like every other outside text.
TEST(ConsoleReportTest, DetailLinesAreIndentedAndEscaped) {
    // With the plain line feed the detail has four lines instead of three, and the indent keeps
    // the added one from starting with INJECTED.
    for (const char* breaker : kLineBreakers) {
        SCOPED_TRACE(::testing::PrintToString(std::string(breaker)));
        const std::string text =
            render_console(with_failed("m", std::string("label\nexpected: /x") + breaker +
                                                "INJECTED /y\nactual:   z"),
                           false);
        for (const auto& line : report_lines(text)) {
            EXPECT_FALSE(line.starts_with("INJECTED")) << text;
            EXPECT_FALSE(holds_a_control(line)) << text;
        }
        // Stops at /x because what follows depends on the breaker: an escape on the same line or a
        // new indented line.
        EXPECT_NE(text.find("       label\n       expected: /x"), std::string::npos) << text;
        EXPECT_NE(text.find("       actual:   z\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quorvel::runner::output
