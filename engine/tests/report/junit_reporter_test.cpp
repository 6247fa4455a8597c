/*
 * Pins the JUnit XML that a run report turns into, down to indentation and attribute order. The
 * document tests build a report, pass it through one shared helper and compare the text or search
 * it for a fragment. The remaining tests call the escaping and time helpers directly, so a wrong
 * character or date shows up apart from the layout. No state is shared between tests, and the
 * large expected document depends on the values in the shared fixture.
 */
#include <gtest/gtest.h>

#include "quorvel/engine/report/reporter.hpp"
#include "report/report_fixture.hpp"

namespace quorvel::engine::report {
namespace {

// Uses a non-fatal check and falls back to an empty string, so a failed render is reported here
// and again by the caller's comparison, without reading a missing value.
std::string render_junit(const RunReport& report) {
    auto text = JunitReporter().render(report);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// With no suites, specs or drift there is no contract suite either, and the root element still
// gets a separate closing tag. The unset start time comes out as the epoch.
TEST(JunitReporterTest, EmptyReportIsThreeLines) {
    EXPECT_EQ(render_junit(RunReport{.name = "empty"}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"empty\" tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\" "
              "time=\"0.000\" timestamp=\"1970-01-01T00:00:00Z\">\n"
              "</testsuites>\n");
}

TEST(JunitReporterTest, WritesTheWholeDocument) {
    // The root counts add both suites: 4 cases plus 2 drift findings give 6 tests, and the failed
    // case plus the breaking finding give 2 failures. Times are taken from each level's own
    // duration, not summed: the suite says 1.234 although its "pay" case took 61.234. Properties
    // come out sorted by name, whatever order the fixture lists them in, and the non-breaking
    // finding is written as a passing case without its message.
    EXPECT_EQ(render_junit(testing::full_report()),
              R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="quorvel run chain checkout" tests="6" failures="2" errors="1" skipped="1" time="62.500" timestamp="2023-11-14T22:13:20Z">
  <testsuite name="checkout &lt;v2&gt;" tests="4" failures="1" errors="1" skipped="1" time="1.234" timestamp="2023-11-14T22:13:20Z">
    <properties>
      <property name="quorvel.failures" value="2"/>
      <property name="quorvel.status" value="failed"/>
    </properties>
    <testcase name="login" classname="checkout &lt;v2&gt;" time="0.007"/>
    <testcase name="cart · status" classname="checkout &lt;v2&gt;" time="0.000">
      <properties>
        <property name="quorvel.httpStatus" value="500"/>
        <property name="quorvel.kind" value="assert"/>
      </properties>
      <failure message="expected &quot;201&quot;&#10;got 500" type="assertion">status
expected: 201
actual:   500 &amp; &lt;b&gt;</failure>
      <system-out>log: it's "quoted"	and�</system-out>
    </testcase>
    <testcase name="pay" classname="checkout &lt;v2&gt;.teardown" time="61.234">
      <properties>
        <property name="quorvel.kind" value="request"/>
      </properties>
      <error message="connection refused" type="engine"></error>
    </testcase>
    <testcase name="refund" classname="checkout &lt;v2&gt;" time="0.000">
      <skipped message="the branch leading to this node was not taken"/>
    </testcase>
  </testsuite>
  <testsuite name="contract" tests="2" failures="1" errors="0" skipped="0" time="0.000" timestamp="2023-11-14T22:13:20Z">
    <properties>
      <property name="quorvel.spec.shop.fetchedAt" value="1970-01-01T00:00:00Z"/>
      <property name="quorvel.spec.shop.kind" value="openapi"/>
      <property name="quorvel.spec.shop.location" value="https://api.test/openapi.json"/>
      <property name="quorvel.spec.shop.version" value="1.2.0"/>
    </properties>
    <testcase name="operationRemoved · DELETE /orders/{id}" classname="contract" time="0.000">
      <properties>
        <property name="quorvel.breaking" value="true"/>
        <property name="quorvel.rule" value="operationRemoved"/>
        <property name="quorvel.spec" value="Shop API"/>
      </properties>
      <failure message="operation removed" type="contract">operation removed
rule: operationRemoved
spec: Shop API
operation: DELETE /orders/{id}</failure>
    </testcase>
    <testcase name="fieldAdded · GET /orders · note" classname="contract" time="0.000">
      <properties>
        <property name="quorvel.breaking" value="false"/>
        <property name="quorvel.rule" value="fieldAdded"/>
        <property name="quorvel.spec" value="Shop API"/>
      </properties>
    </testcase>
  </testsuite>
</testsuites>
)");
}

TEST(JunitReporterTest, SpecWithoutDriftStillGetsAContractSuite) {
    // Both specs share the id "a", so their property names collide and the later location replaces
    // the earlier one. Version and fetch time are left unset, and no property is written for them.
    const RunReport report{.specs = {{.id = "a", .location = "file.json", .kind = "openapi"},
                                     {.id = "a", .location = "later.json", .kind = "openapi"}}};
    EXPECT_EQ(render_junit(report),
              R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="" tests="0" failures="0" errors="0" skipped="0" time="0.000" timestamp="1970-01-01T00:00:00Z">
  <testsuite name="contract" tests="0" failures="0" errors="0" skipped="0" time="0.000" timestamp="1970-01-01T00:00:00Z">
    <properties>
      <property name="quorvel.spec.a.kind" value="openapi"/>
      <property name="quorvel.spec.a.location" value="later.json"/>
    </properties>
  </testsuite>
</testsuites>
)");
}

TEST(JunitReporterTest, PassedCaseWithOutputIsNotSelfClosing) {
    const RunReport report{
        .suites = {
            {.name = "s",
             .cases = {
                 {.name = "c", .classname = "s", .outcome = Passed{}, .system_out = "a\nb"}}}}};
    // Searching for the fragment leaves the surrounding suite unpinned. The line break in the
    // output stays a real line break, since this is element text and not an attribute.
    EXPECT_NE(render_junit(report).find("    <testcase name=\"c\" classname=\"s\" time=\"0.000\">\n"
                                        "      <system-out>a\nb</system-out>\n"
                                        "    </testcase>\n"),
              std::string::npos);
}

// One input with its expected form in each XML position. The label becomes part of the test name,
// so it must be unique and made of letters, digits and underscores.
struct EscapeCase {
    const char* label;
    std::string text;
    std::string attribute;
    std::string element;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesEachCharacter) {
    EXPECT_EQ(junit::escape_attribute(GetParam().text), GetParam().attribute);
    EXPECT_EQ(junit::escape_text(GetParam().text), GetParam().element);
}

// Attributes turn tab, line feed and carriage return into character references, because an XML
// parser would otherwise normalise them to spaces. Bytes that are not valid UTF-8 are replaced one
// by one: in "a\xFF\xC3(" the 0xC3 lacks a continuation byte, so it becomes U+FFFD and the "("
// survives. Explicit lengths are needed for the "nul" text, which a plain C string would cut at
// the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(
        EscapeCase{"markup", "a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        EscapeCase{"quotes", "\"it's\"", "&quot;it&apos;s&quot;", "\"it's\""},
        EscapeCase{"whitespace", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc\rd"},
        EscapeCase{"control", std::string("a\x01z\x1F", 4), "a\uFFFDz\uFFFD", "a\uFFFDz\uFFFD"},
        EscapeCase{"nul", std::string("a\0b", 3), "a\uFFFDb", "a\uFFFDb"},
        EscapeCase{"non_characters", "\uFFFE\uFFFF", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
        EscapeCase{"not_utf8", "a\xFF\xC3(", "a\uFFFD\uFFFD(", "a\uFFFD\uFFFD("},
        EscapeCase{"unicode_kept", "é — 日本 😀 \x7F", "é — 日本 😀 \x7F", "é — 日本 😀 \x7F"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(JunitTimeTest, SecondsHaveThreeDecimals) {
    EXPECT_EQ(junit::seconds(0), "0.000");
    EXPECT_EQ(junit::seconds(7), "0.007");
    EXPECT_EQ(junit::seconds(61234), "61.234");
    // The largest 64-bit value must keep all its digits: 18446744073709551 whole seconds and 615
    // milliseconds. Going through a double would round them.
    EXPECT_EQ(junit::seconds(18446744073709551615ull), "18446744073709551.615");
}

TEST(JunitTimeTest, TimestampsAreUtcCalendarTimes) {
    EXPECT_EQ(junit::iso_timestamp(0), "1970-01-01T00:00:00Z");
    // Milliseconds are cut off, not rounded: 999 still belongs to second 0.
    EXPECT_EQ(junit::iso_timestamp(999), "1970-01-01T00:00:00Z");
    EXPECT_EQ(junit::iso_timestamp(951782400000), "2000-02-29T00:00:00Z");  // leap day
    EXPECT_EQ(junit::iso_timestamp(1709251199000), "2024-02-29T23:59:59Z");
    // The last second that fits a four-digit year.
    EXPECT_EQ(junit::iso_timestamp(253402300799000), "9999-12-31T23:59:59Z");
    EXPECT_EQ(junit::iso_timestamp(4102444800000), "2100-01-01T00:00:00Z");  // not a leap year
}

}  // namespace
}  // namespace quorvel::engine::report
