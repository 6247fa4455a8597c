/*
 * Turns a run report into one JUnit XML string. The suites are gone through twice: first to add up
 * the outcome counts, which the root tag carries ahead of its children, then to append each suite
 * to the same output string. Specs and drift findings are turned into one more suite of ordinary
 * cases, which is counted and written by the same functions and comes last. Names, messages and
 * captured output are escaped at the point where they enter the markup; counts, times and
 * timestamps are formatted here and go in as they are.
 */
#include <fmt/format.h>

#include "quorvel/engine/report/reporter.hpp"
#include "xml/xml_escape.hpp"

namespace quorvel::engine::report {
namespace junit {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (civil-from-days).
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Counts from 0000-03-01 in eras of 400 years (146097 days), with years that begin in March so
// that a leap day is the last day of its year. Day 0 becomes 719468: era 4, day of era 135080,
// year of era 369, day of year 306, which is 1 January 1970.
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    // Integer division rounds towards zero, so a negative count is lowered first to get the floor.
    // That keeps day_of_era within 0 to 146096, as the unsigned steps below need.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
    // Leap days are taken out before the division by 365, or the last days of a year would slip
    // into the next one.
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp.
    // Day 306 gives mp 10, with 306 days before it, so the day is 1 and the month 10 - 9 = 1.
    const std::uint64_t mp = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

struct Counts {
    std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
};

// Passed cases have no counter; they are the tests left once the other three are taken off.
Counts count(const ReportSuite& suite) {
    Counts counts;
    for (const auto& c : suite.cases) {
        ++counts.tests;
        if (std::holds_alternative<Failed>(c.outcome)) ++counts.failures;
        if (std::holds_alternative<Errored>(c.outcome)) ++counts.errors;
        if (std::holds_alternative<Skipped>(c.outcome)) ++counts.skipped;
    }
    return counts;
}

// Callers leave out empty maps, so no empty element is written. The indent is that of the element
// itself.
void write_properties(std::string& out, const PropertyMap& properties, std::size_t indent) {
    const std::string pad(indent, ' ');
    out += fmt::format("{}<properties>\n", pad);
    for (const auto& [key, value] : properties) {
        out += fmt::format("{}  <property name=\"{}\" value=\"{}\"/>\n", pad, escape_attribute(key),
                           escape_attribute(value));
    }
    out += fmt::format("{}</properties>\n", pad);
}

void write_case(std::string& out, const ReportCase& c) {
    // The tag is left open here, since it ends in "/>" or ">" depending on whether the case has
    // children.
    const std::string start = fmt::format("    <testcase name=\"{}\" classname=\"{}\" time=\"{}\"",
                                          escape_attribute(c.name), escape_attribute(c.classname),
                                          seconds(c.duration_ms));
    const bool passed = std::holds_alternative<Passed>(c.outcome);
    if (passed && c.system_out.empty() && c.properties.empty()) {
        out += start + "/>\n";
        return;
    }
    out += start + ">\n";
    if (!c.properties.empty()) write_properties(out, c.properties, 6);
    if (const auto* failed = std::get_if<Failed>(&c.outcome)) {
        // drift_cases puts this property on its cases, which is how a contract failure is told
        // from a failed assertion.
        const std::string_view type =
            c.properties.contains("quorvel.rule") ? "contract" : "assertion";
        out += fmt::format("      <failure message=\"{}\" type=\"{}\">{}</failure>\n",
                           escape_attribute(failed->message), type, escape_text(failed->detail));
    } else if (const auto* errored = std::get_if<Errored>(&c.outcome)) {
        out += fmt::format("      <error message=\"{}\" type=\"engine\">{}</error>\n",
                           escape_attribute(errored->message), escape_text(errored->detail));
    } else if (const auto* skipped = std::get_if<Skipped>(&c.outcome)) {
        out += fmt::format("      <skipped message=\"{}\"/>\n", escape_attribute(skipped->reason));
    }
    // Captured output is written for every outcome, after the outcome's own element.
    if (!c.system_out.empty()) {
        out += fmt::format("      <system-out>{}</system-out>\n", escape_text(c.system_out));
    }
    out += "    </testcase>\n";
}

void write_suite(std::string& out, const ReportSuite& suite, const std::string& timestamp) {
    const Counts counts = count(suite);
    out += fmt::format(
        "  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"{}\" "
        "time=\"{}\" timestamp=\"{}\">\n",
        escape_attribute(suite.name), counts.tests, counts.failures, counts.errors, counts.skipped,
        seconds(suite.duration_ms), timestamp);
    if (!suite.properties.empty()) write_properties(out, suite.properties, 4);
    for (const auto& c : suite.cases)
        write_case(out, c);
    out += "  </testsuite>\n";
}

}  // namespace

std::string escape_attribute(std::string_view text) {
    return xml::escaped(text, xml::kAttributeStyle);
}
std::string escape_text(std::string_view text) {
    return xml::escaped(text, xml::kTextStyle);
}

// Milliseconds are dropped, not rounded. 90061999 gives 90061 seconds: day 1 and 3661 seconds into
// it, so 1970-01-02T01:01:01Z.
std::string iso_timestamp(std::uint64_t unix_ms) {
    const auto total_seconds = static_cast<std::int64_t>(unix_ms / 1000);
    const std::int64_t days = total_seconds / 86400;
    const std::int64_t in_day = total_seconds % 86400;
    const CivilDate date = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                       in_day / 3600, in_day / 60 % 60, in_day % 60);
}

std::string seconds(std::uint64_t duration_ms) {
    return fmt::format("{}.{:03}", duration_ms / 1000, duration_ms % 1000);
}

// Makes one case per finding, in the same order. A finding that is not breaking stays a passed
// case, but its properties keep write_case from reducing it to a bare tag.
std::vector<ReportCase> drift_cases(const std::vector<DriftFinding>& findings) {
    std::vector<ReportCase> cases;
    cases.reserve(findings.size());
    for (const auto& finding : findings) {
        ReportCase c{.name = fmt::format("{} · {}", finding.rule, finding.operation),
                     .classname = "contract",
                     .duration_ms = 0,
                     .outcome = Passed{},
                     .properties = {{"quorvel.rule", finding.rule},
                                    {"quorvel.spec", finding.spec},
                                    {"quorvel.breaking", finding.breaking ? "true" : "false"}}};
        if (finding.field) c.name += fmt::format(" · {}", *finding.field);
        if (finding.breaking) {
            c.outcome = Failed{finding.message,
                               fmt::format("{}\nrule: {}\nspec: {}\noperation: {}", finding.message,
                                           finding.rule, finding.spec, finding.operation)};
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// The specs have no cases of their own; they become suite properties keyed by spec id, and the
// version and fetch time appear only when they are set.
ReportSuite contract_suite(const RunReport& report) {
    ReportSuite suite{.name = "contract", .duration_ms = 0};
    for (const auto& spec : report.specs) {
        const std::string prefix = fmt::format("quorvel.spec.{}.", spec.id);
        suite.properties[prefix + "location"] = spec.location;
        suite.properties[prefix + "kind"] = spec.kind;
        if (spec.version) suite.properties[prefix + "version"] = *spec.version;
        if (spec.fetched_at_unix_ms) {
            suite.properties[prefix + "fetchedAt"] = iso_timestamp(*spec.fetched_at_unix_ms);
        }
    }
    suite.cases = drift_cases(report.drift);
    return suite;
}

}  // namespace junit

std::expected<std::string, ReportError> JunitReporter::render(const RunReport& report) const {
    // Specs without any drift still make a suite, with zero tests, so that the specs used are
    // reported.
    const bool has_contract = !report.specs.empty() || !report.drift.empty();
    const ReportSuite contract = has_contract ? junit::contract_suite(report) : ReportSuite{};

    // The report's suites are rebuilt one at a time, once to count and once
    // to write, so that a long run's are never all unpacked at once.
    junit::Counts total;
    const auto add_counts = [&total](const ReportSuite& suite) {
        const auto counts = junit::count(suite);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.errors += counts.errors;
        total.skipped += counts.skipped;
    };
    for (const ReportSuite suite : report.suites)
        add_counts(suite);
    // Has to follow the same condition as the writing below, or the root totals would differ from
    // the sums of the suites.
    if (has_contract) add_counts(contract);

    // Every suite carries the start time of the whole run.
    const std::string timestamp = junit::iso_timestamp(report.started_at_unix_ms);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format(
        "<testsuites name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"{}\" "
        "time=\"{}\" timestamp=\"{}\">\n",
        junit::escape_attribute(report.name), total.tests, total.failures, total.errors,
        total.skipped, junit::seconds(report.duration_ms), timestamp);
    for (const ReportSuite suite : report.suites)
        junit::write_suite(out, suite, timestamp);
    if (has_contract) junit::write_suite(out, contract, timestamp);
    out += "</testsuites>\n";
    return out;
}

}  // namespace quorvel::engine::report
