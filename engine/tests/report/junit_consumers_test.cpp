// The JUnit document read by real consumers: xmllint against the published
// Surefire and Jenkins xUnit schemas, and python's junitparser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quorvel/engine/report/reporter.hpp"
#include "report/report_fixture.hpp"

namespace quorvel::engine::report {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
    // Stays at -1 when the command could not be started or was ended by a signal, so 0 always
    // means a normal, successful exit.
    int status = -1;
    std::string output;
};

CommandResult run_command(const std::string& command) {
    CommandResult result;
    // The shell runs the command, so the caller has to quote its paths. Error output is merged in
    // because the test failures print it as their explanation.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads until the pipe is empty before closing it. A command with much output would otherwise
    // block on a full pipe or fail while writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool have_tool(const std::string& check) {
    // A missing program needs no special handling, as the shell itself then exits with a non-zero
    // status.
    return run_command(check).status == 0;
}

class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp writes the unique name over the X characters in place, so it needs a mutable
        // string.
        std::string pattern = (fs::temp_directory_path() / "quorvel-junit-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        // The overload with an error code does not throw, which matters in a destructor; a failed
        // clean-up is ignored.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path file = path_ / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before another program opens it. Binary mode keeps the bytes as rendered.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    fs::path path_;
};

bool starts_with_indent(const std::string& line, std::size_t indent, std::string_view tag) {
    // The indent has to match exactly: with 2, a line indented by 4 fails because a space stands
    // where the tag should begin. Indentation thus serves as nesting depth for the line-based
    // functions below.
    return line.size() > indent && line.compare(0, indent, std::string(indent, ' ')) == 0 &&
           std::string_view(line).substr(indent).starts_with(tag);
}

void erase_attribute(std::string& line, std::string_view name) {
    // The leading space keeps the name from matching the tail of a longer one, and goes away with
    // the attribute: <testsuites name="r" skipped="1" time="0"> becomes <testsuites name="r"
    // time="0">. The value must end on the same line; a quote inside it would be escaped, so the
    // next quote closes it.
    const std::string key = " " + std::string(name) + "=\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return;
    const auto end = line.find('"', at + key.size());
    line.erase(at, end + 1 - at);
}

// What neither schema knows and the report writes by design, removed as the
// schemas' README says: per schema exactly the parts that schema lacks.
struct Removals {
    bool root_skipped_and_timestamp = false;  // Jenkins
    bool suite_timestamp = false;             // Surefire
};

// Works on text lines and not on parsed XML, so it depends on the writer's layout: the root at
// indent 0, suites at 2, properties of a case at 6. A change of indentation there would turn these
// removals off silently. Properties of a case go for both schemas, whatever the flags say; those
// of a suite sit at another depth and stay.
std::vector<std::string> cleaned_lines(const std::string& document, Removals removals) {
    std::vector<std::string> lines;
    std::istringstream in(document);
    bool in_case_properties = false;
    for (std::string line; std::getline(in, line);) {
        if (starts_with_indent(line, 6, "<properties>")) in_case_properties = true;
        if (in_case_properties) {
            // The closing tag clears the flag but is itself dropped by the continue, so the block
            // vanishes whole.
            in_case_properties = !starts_with_indent(line, 6, "</properties>");
            continue;
        }
        if (removals.root_skipped_and_timestamp && line.starts_with("<testsuites ")) {
            erase_attribute(line, "skipped");
            erase_attribute(line, "timestamp");
        }
        // The space after the tag name keeps a testsuites line from matching.
        if (removals.suite_timestamp && starts_with_indent(line, 2, "<testsuite ")) {
            erase_attribute(line, "timestamp");
        }
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The Surefire schema's root is one testsuite: one document per suite.
std::vector<std::string> surefire_documents(const std::string& document) {
    std::vector<std::string> documents;
    std::string current;
    for (const auto& line : cleaned_lines(document, {.suite_timestamp = true})) {
        if (starts_with_indent(line, 2, "<testsuite ")) {
            current = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        }
        // An empty current means no suite is open, which drops the root's opening and closing
        // lines. A suite is delivered at its closing tag, so the full report, with its checkout
        // and contract suites, gives two documents.
        if (!current.empty()) current += line + "\n";
        if (starts_with_indent(line, 2, "</testsuite>")) {
            documents.push_back(std::move(current));
            // A moved-from string has no promised content. Without the clear, leftovers could pass
            // the check for an open suite and collect lines that belong to none.
            current.clear();
        }
    }
    return documents;
}

std::string fmt_name(const char* prefix, int index) {
    return std::string(prefix) + "-" + std::to_string(index) + ".xml";
}

// The schemas sit in the shared folder beside the repository;
// QUORVEL_SHARED_DIR points elsewhere (a worktree, say).
const fs::path kSchemas = [] {
    // Evaluated once, before main runs, so the variable has to be set before the test program
    // starts.
    const char* shared = std::getenv("QUORVEL_SHARED_DIR");
    return (shared != nullptr ? fs::path(shared) : fs::path(QUORVEL_SOURCE_DIR) / ".." / "shared") /
           "junit";
}();

std::vector<RunReport> reports_to_check() {
    // Beside the full report come two edge shapes, one without suites and one whose suite has no
    // cases, since a schema may demand children that an empty element lacks.
    return {testing::full_report(), RunReport{.name = "empty"},
            RunReport{.suites = {ReportSuite{.name = "no cases"}}}};
}

TEST(JunitSchemaTest, ValidatesAgainstTheJenkinsSchema) {
    const fs::path schema = kSchemas / "jenkins-xunit-junit-10.xsd";
    // Missing schemas or tools skip the test instead of failing it, so the suite still runs on a
    // machine without them.
    if (!fs::exists(schema))
        GTEST_SKIP() << "no JUnit schemas at " << kSchemas << "; schema check skipped";
    if (!have_tool("xmllint --version")) GTEST_SKIP() << "xmllint is not installed";
    ScratchDir scratch;
    int index = 0;
    for (const auto& report : reports_to_check()) {
        const std::string document = JunitReporter().render(report).value();
        const fs::path file =
            scratch.write(fmt_name("jenkins", index++),
                          joined(cleaned_lines(document, {.root_skipped_and_timestamp = true})));
        // Single quotes let the paths contain spaces. The exit status is the verdict: xmllint
        // returns non-zero when a document does not validate.
        const auto result = run_command("xmllint --noout --schema '" + schema.string() + "' '" +
                                        file.string() + "'");
        EXPECT_EQ(result.status, 0) << result.output << "\n" << document;
    }
}

TEST(JunitSchemaTest, EachSuiteValidatesAgainstTheSurefireSchema) {
    const fs::path schema = kSchemas / "surefire-test-report-3.0.xsd";
    if (!fs::exists(schema))
        GTEST_SKIP() << "no JUnit schemas at " << kSchemas << "; schema check skipped";
    if (!have_tool("xmllint --version")) GTEST_SKIP() << "xmllint is not installed";
    ScratchDir scratch;
    int index = 0;
    for (const auto& report : reports_to_check()) {
        const std::string document = JunitReporter().render(report).value();
        for (const auto& suite : surefire_documents(document)) {
            // The index runs on across reports, so no file overwrites an earlier one in the shared
            // scratch folder.
            const fs::path file = scratch.write(fmt_name("surefire", index++), suite);
            const auto result = run_command("xmllint --noout --schema '" + schema.string() + "' '" +
                                            file.string() + "'");
            EXPECT_EQ(result.status, 0) << result.output << "\n" << suite;
        }
    }
}

std::string python_with_junitparser() {
    // The two names may be different installations, and the module may belong to only one of them.
    // The first that can import it wins; an empty result tells the caller to skip.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (have_tool(std::string(python) + " -c 'import junitparser'")) return python;
    }
    return {};
}

// Prints what the parser understood, one fact per line, so that a single string comparison covers
// it all. A case without result elements prints as passed, and repr makes control characters in
// the output visible.
constexpr const char* kSummaryScript = R"(
import sys
from junitparser import JUnitXml, Failure, Error, Skipped
xml = JUnitXml.fromfile(sys.argv[1])
print("root", xml.tests, xml.failures, xml.errors)
for suite in xml:
    print("suite", suite.name, suite.tests, suite.failures, suite.errors, suite.skipped)
    for prop in suite.properties():
        print("  property", prop.name, prop.value)
    for case in suite:
        kinds = ",".join(type(r).__name__ + ":" + (r.message or "") for r in case.result)
        print("  case", case.name, "|", case.classname, "|", case.time, "|", kinds or "passed")
        if case.system_out:
            print("    out", repr(case.system_out))
)";

TEST(JunitParserTest, ReadsCountsCasesAndOutcomes) {
    const std::string python = python_with_junitparser();
    if (python.empty()) GTEST_SKIP() << "python3 with junitparser is not installed";
    ScratchDir scratch;
    const fs::path script = scratch.write("summary.py", kSummaryScript);
    const fs::path file =
        scratch.write("report.xml", JunitReporter().render(testing::full_report()).value());
    const auto result = run_command(python + " '" + script.string() + "' '" + file.string() + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    // The root counts are sums over both suites: 4 + 2 tests, 1 + 1 failures, 1 error. The
    // contract suite comes from the specs and drift entries, where a breaking entry is a failure
    // and any other passes. Times are seconds, so 7 ms reads 0.007. The control character in the
    // log arrives as U+FFFD, because XML 1.0 cannot hold it even as an escape.
    EXPECT_EQ(result.output,
              "root 6 2 1\n"
              "suite checkout <v2> 4 1 1 1\n"
              "  property quorvel.failures 2\n"
              "  property quorvel.status failed\n"
              "  case login | checkout <v2> | 0.007 | passed\n"
              "  case cart · status | checkout <v2> | 0.0 | Failure:expected \"201\"\ngot 500\n"
              "    out 'log: it\\'s \"quoted\"\\tand\uFFFD'\n"
              "  case pay | checkout <v2>.teardown | 61.234 | Error:connection refused\n"
              "  case refund | checkout <v2> | 0.0 | Skipped:the branch leading to this node was "
              "not taken\n"
              "suite contract 2 1 0 0\n"
              "  property quorvel.spec.shop.fetchedAt 1970-01-01T00:00:00Z\n"
              "  property quorvel.spec.shop.kind openapi\n"
              "  property quorvel.spec.shop.location https://api.test/openapi.json\n"
              "  property quorvel.spec.shop.version 1.2.0\n"
              "  case operationRemoved · DELETE /orders/{id} | contract | 0.0 | "
              "Failure:operation removed\n"
              "  case fieldAdded · GET /orders · note | contract | 0.0 | passed\n");
}

}  // namespace
}  // namespace quorvel::engine::report
