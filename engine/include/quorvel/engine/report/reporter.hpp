#pragma once

// The file-format renderers of a RunReport. Both are stateless; the JSON
// form can also be streamed, so a long run's report is never held whole.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/report/report.hpp"

namespace quorvel::engine::report {

class Reporter {
  public:
    virtual ~Reporter() = default;
    [[nodiscard]] virtual std::expected<std::string, ReportError> render(
        const RunReport& report) const = 0;
};

// JUnit XML in the Surefire dialect: a `testsuites` root, one `testsuite` per
// report suite, then a synthetic "contract" suite when the report carries API
// descriptions or drift findings. Never fails.
class JunitReporter final : public Reporter {
  public:
    [[nodiscard]] std::expected<std::string, ReportError> render(
        const RunReport& report) const override;
};

// Takes a streamed report piece by piece, in order; answers false to stop
// the writer (a failed write: the sink keeps why).
using ReportSink = std::function<bool(std::string_view piece)>;

// Pretty-printed JSON (two-space indent) of the versioned serialized form.
// Never fails.
class JsonReporter final : public Reporter {
  public:
    [[nodiscard]] std::expected<std::string, ReportError> render(
        const RunReport& report) const override;

    // The same text as render, written from the records straight to the sink
    // in pieces of about 64 KiB. Answers whether the sink took all.
    bool stream(const RunReport& report, const ReportSink& sink) const;
};

namespace junit {

// Escapes for attribute values and for element text. Characters XML cannot
// carry (controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF and bytes that are not UTF-8) become U+FFFD, so the document is
// always well formed.
std::string escape_attribute(std::string_view text);
std::string escape_text(std::string_view text);

// Unix milliseconds as "YYYY-MM-DDTHH:MM:SSZ" (UTC, milliseconds dropped).
std::string iso_timestamp(std::uint64_t unix_ms);

// Milliseconds as seconds with exactly three decimals ("61.234").
std::string seconds(std::uint64_t duration_ms);

// The cases of the synthetic "contract" suite, one per finding.
std::vector<ReportCase> drift_cases(const std::vector<DriftFinding>& findings);

// The synthetic "contract" suite of a report that has specs or drift.
ReportSuite contract_suite(const RunReport& report);

}  // namespace junit

}  // namespace quorvel::engine::report
