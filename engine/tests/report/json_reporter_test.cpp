#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvel/engine/report/reporter.hpp"
#include "report/report_fixture.hpp"

namespace quorvel::engine::report {
namespace {

std::string render_json(const RunReport& report) {
    auto text = JsonReporter().render(report);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

TEST(JsonReporterTest, EmptyReportHasTheSevenRootKeys) {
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
    EXPECT_NE(text.find(R"("name": "/ é \" \\ \b\f\n\r\t \u001f )"
                        "\x7f\""),
              std::string::npos)
        << text;
}

TEST(JsonReporterTest, BytesThatAreNotUtf8DoNotFailTheReport) {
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

}  // namespace
}  // namespace quorvel::engine::report
