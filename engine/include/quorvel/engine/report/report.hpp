#pragma once

// The report model: the one result document of every run command. Commands
// build a RunReport out of suites of cases, the API descriptions they used
// and contract drift findings, then hand it to the renderers (console, JUnit
// XML, JSON). Every record is a plain value owned by its parent.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The suites of a report, each packed once it is added: a long data run adds
// a suite per row and holds them all until the reports are written, and a
// suite of separately allocated texts and maps costs several times what its
// texts hold. A packed suite keeps its numbers as variable-length integers
// and its texts as indexes into one table of distinct texts (a row's case
// names, class names and properties repeat from row to row), the suite's own
// name inline. Reading a suite rebuilds it whole, equal to the one added;
// the rebuilt suite is const so that a change to it cannot be lost unseen.
class SuiteList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ReportSuite;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const ReportSuite;

        const_iterator() = default;
        const ReportSuite operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

      private:
        friend class SuiteList;
        const_iterator(const SuiteList* list, std::size_t at) : list_(list), at_(at) {}
        const SuiteList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    SuiteList() = default;
    SuiteList(std::initializer_list<ReportSuite> suites);
    // A copy indexes its own texts; a move keeps them where they are.
    SuiteList(const SuiteList& other);
    SuiteList& operator=(const SuiteList& other);
    SuiteList(SuiteList&&) noexcept = default;
    SuiteList& operator=(SuiteList&&) noexcept = default;

    void push_back(const ReportSuite& suite);
    // Packs the list again with that suite in place of the one at `index`.
    void replace(std::size_t index, const ReportSuite& suite);
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    const ReportSuite operator[](std::size_t index) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Equal when the suites are, one by one.
    friend bool operator==(const SuiteList& a, const SuiteList& b);

  private:
    struct Writer;
    struct Reader;

    std::string bytes_;                // the packed suites, one after another
    std::vector<std::size_t> starts_;  // where each suite begins in bytes_
    std::deque<std::string> texts_;    // the distinct texts, by index (they never move)
    std::unordered_map<std::string_view, std::uint32_t> text_index_;  // views of texts_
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
    SuiteList suites;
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
