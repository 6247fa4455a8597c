#pragma once

// The report model: the one result document of every run command. Commands
// build a RunReport out of suites of cases, the API descriptions they used
// and contract drift findings, then hand it to the renderers (console, JUnit
// XML, JSON). Every record is a plain value owned by its parent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::engine::report {

// Properties are kept in ascending byte order of their keys, and every
// renderer writes them in that order (std::string compares bytes unsigned).
using PropertyMap = std::map<std::string, std::string>;

struct Passed {
    bool operator==(const Passed&) const = default;
};

// An assertion that did not hold (or, in JUnit, a breaking contract change).
struct Failed {
    std::string message;
    std::string detail;
    bool operator==(const Failed&) const = default;
};

// A step that ended with an error.
struct Errored {
    std::string message;
    std::string detail;
    bool operator==(const Errored&) const = default;
};

struct Skipped {
    std::string reason;
    bool operator==(const Skipped&) const = default;
};

// Alternatives in this order: passed, failed, errored, skipped.
using CaseOutcome = std::variant<Passed, Failed, Errored, Skipped>;

// "passed", "failed", "errored" or "skipped".
std::string_view outcome_kind(const CaseOutcome& outcome);

struct ReportCase {
    std::string name;
    std::string classname;  // the JUnit class name; for chains the suite name
    std::uint64_t duration_ms = 0;
    CaseOutcome outcome;
    std::string system_out;  // captured output; empty when there is none
    PropertyMap properties;
    bool operator==(const ReportCase&) const = default;
};

struct ChainRunSummary;
struct ReportOptions;

struct ReportSuite {
    std::string name;
    std::uint64_t duration_ms = 0;
    std::vector<ReportCase> cases;
    PropertyMap properties;

    // The suite of one chain run (see chain_suite.hpp). Never fails.
    static ReportSuite from_chain(std::string_view name, const ChainRunSummary& run,
                                  const ReportOptions& options);

    bool operator==(const ReportSuite&) const = default;
};

// An API description that a run compared against.
struct ReportSpec {
    std::string id;        // the API provider's id
    std::string location;  // where the description was read from
    std::string kind;      // "openapi", "grpc", "graphql" or "mcp"
    std::optional<std::string> version;
    std::optional<std::uint64_t> fetched_at_unix_ms;
    bool operator==(const ReportSpec&) const = default;
};

// One contract difference, in the form the reports show it.
struct DriftFinding {
    std::string spec;  // the API provider, as the caller names it
    std::string rule;  // the rule id, e.g. "operationRemoved"
    bool breaking = false;
    std::string operation;  // method and path
    std::optional<std::string> field;
    std::string message;
    bool operator==(const DriftFinding&) const = default;
};

inline constexpr std::uint32_t kReportVersion = 1;

struct RunReport {
    std::uint32_t report_version = kReportVersion;
    std::string name;
    std::uint64_t started_at_unix_ms = 0;
    std::uint64_t duration_ms = 0;
    std::vector<ReportSuite> suites;
    std::vector<ReportSpec> specs;
    std::vector<DriftFinding> drift;

    // Appends the suite and adds its duration to the report's; a command may
    // overwrite duration_ms afterwards with the wall time it measured.
    [[nodiscard]] RunReport with_suite(ReportSuite suite) &&;
    [[nodiscard]] RunReport with_spec(ReportSpec spec) &&;
    // Appends findings in the given order. The conversion of a contract
    // change into a finding belongs with the contract diff code, which calls
    // this with the converted list.
    [[nodiscard]] RunReport with_drift(std::vector<DriftFinding> findings) &&;

    bool operator==(const RunReport&) const = default;
};

// A rendering failure. Its display form is "could not render the report: {text}".
struct ReportError {
    std::string text;
    std::string display() const;
    bool operator==(const ReportError&) const = default;
};

}  // namespace quorvel::engine::report
