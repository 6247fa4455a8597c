/*
 * Checks the JSON report from three sides: against literal text, against the JSON library's own
 * spelling and layout, and as a stream of pieces. Nearly all tests go through render_json, which
 * turns a report into one string; the streaming test then requires the joined pieces to equal that
 * string. Key order, indentation and the final newline are part of the expected result, so a
 * change in layout breaks these tests even when the data stays the same.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string_view>
#include <vector>

#include "quorvel/engine/report/reporter.hpp"
#include "report/report_fixture.hpp"

namespace quorvel::engine::report {
namespace {

// A fatal assertion cannot be used in a function that returns a value. A failed render is
// therefore recorded as a failure and yields an empty string, which the caller's comparison then
// rejects too.
std::string render_json(const RunReport& report) {
    auto text = JsonReporter().render(report);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(JsonReporterTest, EmptyReportHasTheSevenRootKeys) {
    // Empty lists at the root are written as [], unlike the optional members of a case, which
    // disappear when empty.
    EXPECT_EQ(render_json(RunReport{.name = "r", .started_at_unix_ms = 5}),
              "{\n"
              "  \"reportVersion\": 1,\n"
              "  \"name\": \"r\",\n"
              "  \"startedAtUnixMs\": 5,\n"
              "  \"durationMs\": 0,\n"
              "  \"suites\": [],\n"
              "  \"specs\": [],\n"
              "  \"drift\": []\n"
              "}\n");
}

TEST(JsonReporterTest, WritesKeysInOrderAndLeavesOutEmptyOptionalMembers) {
    EXPECT_EQ(render_json(testing::full_report()), R"({
  "reportVersion": 1,
  "name": "quorvel run chain checkout",
  "startedAtUnixMs": 1700000000123,
  "durationMs": 62500,
  "suites": [
    {
      "name": "checkout <v2>",
      "durationMs": 1234,
      "cases": [
        {
          "name": "login",
          "classname": "checkout <v2>",
          "durationMs": 7,
          "outcome": {
            "kind": "passed"
          }
        },
        {
          "name": "cart · status",
          "classname": "checkout <v2>",
          "durationMs": 0,
          "outcome": {
            "kind": "failed",
            "message": "expected \"201\"\ngot 500",
            "detail": "status\nexpected: 201\nactual:   500 & <b>"
          },
          "systemOut": "log: it's \"quoted\"\tand\u0001",
          "properties": {
            "quorvel.httpStatus": "500",
            "quorvel.kind": "assert"
          }
        },
        {
          "name": "pay",
          "classname": "checkout <v2>.teardown",
          "durationMs": 61234,
          "outcome": {
            "kind": "errored",
            "message": "connection refused",
            "detail": ""
          },
          "properties": {
            "quorvel.kind": "request"
          }
        },
        {
          "name": "refund",
          "classname": "checkout <v2>",
          "durationMs": 0,
          "outcome": {
            "kind": "skipped",
            "reason": "the branch leading to this node was not taken"
          }
        }
      ],
      "properties": {
        "quorvel.failures": "2",
        "quorvel.status": "failed"
      }
    }
  ],
  "specs": [
    {
      "id": "shop",
      "location": "https://api.test/openapi.json",
      "kind": "openapi",
      "version": "1.2.0",
      "fetchedAtUnixMs": 0
    }
  ],
  "drift": [
    {
      "spec": "Shop API",
      "rule": "operationRemoved",
      "breaking": true,
      "operation": "DELETE /orders/{id}",
      "message": "operation removed"
    },
    {
      "spec": "Shop API",
      "rule": "fieldAdded",
      "breaking": false,
      "operation": "GET /orders",
      "field": "note",
      "message": "optional field added"
    }
  ]
}
)");
}

TEST(JsonReporterTest, EscapesOnlyWhatJsonRequires) {
    const RunReport report{.name = "/ é \" \\ \b\f\n\r\t \x1f \x7f"};
    const std::string text = render_json(report);
    // The expected text is split in two because a raw literal would keep \x7f as four characters
    // instead of the single byte.
    EXPECT_NE(text.find(R"("name": "/ é \" \\ \b\f\n\r\t \u001f )"
                        "\x7f\""),
              std::string::npos)
        << text;
}

TEST(JsonReporterTest, BytesThatAreNotUtf8DoNotFailTheReport) {
    // One stray byte in a name, perhaps copied from a server's answer, must not cost the whole
    // report: it is replaced by U+FFFD and the result still parses.
    const std::string text = render_json(RunReport{.name = "bad \xFF byte"});
    EXPECT_NE(text.find("\"bad \uFFFD byte\""), std::string::npos) << text;
    EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(JsonReporterTest, ReadsBackAsTheSameValues) {
    const auto parsed = nlohmann::json::parse(render_json(testing::full_report()));
    EXPECT_EQ(parsed["suites"][0]["cases"].size(), 4u);
    EXPECT_EQ(parsed["suites"][0]["cases"][1]["systemOut"], "log: it's \"quoted\"\tand\x01");
    EXPECT_FALSE(parsed["suites"][0]["cases"][0].contains("systemOut"));
    EXPECT_FALSE(parsed["suites"][0]["cases"][0].contains("properties"));
}

// The value of the report's "name" member as written.
std::string written_name(const std::string& text) {
    // Both marks contain a real line break. A line break inside a name is written as an escape, so
    // no name can imitate a mark and cut the value short. The two-space indent also keeps deeper
    // name members from matching.
    const std::string_view prefix = "\n  \"name\": ";
    const auto start = text.find(prefix) + prefix.size();
    return text.substr(start, text.find(",\n  \"startedAtUnixMs\"") - start);
}

// The writer's strings are checked against the JSON library's own spelling
// (what the report was once made with): escapes, controls and the U+FFFD of
// each ill-formed UTF-8 sequence, byte for byte.
TEST(JsonReporterTest, StringsAreSpelledAsTheJsonLibrarySpellsThem) {
    const auto library_spelling = [](const std::string& text) {
        // The -1 asks for a single line and false leaves non-ASCII characters unescaped. The
        // replace handler is essential, as the default one throws on ill-formed UTF-8.
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // The A stands in a literal of its own because a hex escape takes in all hex digits after it,
    // so \x82A would be read as one escape.
    std::vector<std::string> texts{"",
                                   "plain",
                                   "\x7f\x00\x1f",
                                   "\xE2\x82",
                                   "\xE2\x82"
                                   "A",
                                   "\xED\xA0\x80",
                                   "\xC0\x80",
                                   "\xF4\x90\x80\x80",
                                   "\xF0\x9F\x98",
                                   "\xF0\x9F\x98\x80\xFF\"",
                                   "\xEF\xBF\xBE",
                                   "a\\\"b"};
    // Random texts over the bytes where spellings differ.
    static constexpr char kAlphabet[] =
        "\x00\x01\x08\x09\x0a\x0c\x0d\x1f \"\\/a\x7f\x80\x8f\x90\x9f\xa0"
        "\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff";
    // The alphabet begins with a zero byte, so its length has to be given; measured as a C string
    // it would be empty. The minus one drops the terminator.
    const std::string_view alphabet(kAlphabet, sizeof kAlphabet - 1);
    // The fixed seed, and the remainder instead of a library distribution, give the same texts on
    // every run and platform, so a failure can be repeated. Lengths run from 0 to 7.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 8, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        texts.push_back(std::move(text));
    }
    for (const auto& text : texts) {
        ASSERT_EQ(written_name(render_json(RunReport{.name = text})), library_spelling(text))
            << ::testing::PrintToString(text);
    }
}

// Parsing the text and printing it again with the library changes nothing:
// layout, key order, empty containers and numbers are the library's.
TEST(JsonReporterTest, LayoutIsTheJsonLibrarysPrettyPrint) {
    RunReport report = testing::full_report();
    report.suites.push_back(ReportSuite{.name = "empty"});
    ReportSuite first = report.suites[0];
    // The largest unsigned 64-bit value would change on its way through a double or a signed
    // integer. The edit is made on a copy of the suite, which then replaces the one in the report.
    first.cases[0].duration_ms = 18446744073709551615u;
    report.suites.replace(0, first);
    const std::string text = render_json(report);
    // ordered_json keeps the keys in the order read, while the plain json type would sort them and
    // hide a wrong order. The library's dump ends without a newline, so one is added.
    EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2) + "\n", text);
}

TEST(JsonReporterTest, StreamsTheRenderedTextInPiecesAndStopsWhenTheSinkRefuses) {
    RunReport report{.name = "long"};
    ReportSuite suite{.name = "s"};
    // Enough cases to make the text far longer than one piece; with a small report the piece count
    // below would prove nothing.
    for (int i = 0; i < 3000; ++i) {
        suite.cases.push_back(
            {.name = fmt::format("r{}", i), .classname = "s", .outcome = Passed{}});
    }
    report.suites.push_back(std::move(suite));

    std::vector<std::string> pieces;
    EXPECT_TRUE(JsonReporter().stream(report, [&pieces](std::string_view piece) {
        // A piece is only a view, so its characters are copied before the callback returns.
        pieces.emplace_back(piece);
        return true;
    }));
    EXPECT_GT(pieces.size(), 2u);
    std::string joined;
    for (const auto& piece : pieces)
        joined += piece;
    EXPECT_EQ(joined, render_json(report));

    // A refusal has to end the work at once: the sink is offered one piece, says no and is not
    // called again, and stream reports false.
    int offered = 0;
    EXPECT_FALSE(JsonReporter().stream(report, [&offered](std::string_view) {
        ++offered;
        return false;
    }));
    EXPECT_EQ(offered, 1);
}

}  // namespace
}  // namespace quorvel::engine::report
