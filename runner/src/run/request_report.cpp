/*
 * Turns one finished request and its evaluated assertions into a report with a single suite.
 * Whether a response exists decides the first case, and the assertions follow it in their given
 * order. Messages go through a redactor built from the input's secrets, so that list must be
 * complete before the call.
 */
#include "run/request_report.hpp"

#include <fmt/format.h>

#include "output/output.hpp"
#include "quorvel/engine/report/redaction.hpp"

namespace quorvel::runner::run {

namespace report = engine::report;

report::RunReport request_report(const RequestReportInput& input) {
    const report::Redactor redactor(input.secrets);
    const std::string classname = fmt::format("{}::{}", input.collection_name, input.request_name);

    report::ReportCase request_case;
    request_case.name = input.request_name;
    request_case.classname = classname;
    if (const auto& response = input.outcome.response) {
        request_case.duration_ms = response->duration_ms;
        request_case.outcome = report::Passed{};
        request_case.properties["quorvel.status"] = std::to_string(response->status);
        if (input.auth.provider)
            request_case.properties["quorvel.authProvider"] = *input.auth.provider;
        if (input.auth.sender) request_case.properties["quorvel.sender"] = *input.auth.sender;
    } else {
        request_case.duration_ms = input.measured_ms;
        request_case.outcome =
            report::Errored{redactor.redact(input.outcome.error.value_or("")), ""};
    }

    report::ReportSuite suite;
    suite.name = classname;
    // Measured time, not the response's own: a 120 ms reply in a 150 ms run gives a case of 120
    // and a suite of 150.
    suite.duration_ms = input.measured_ms;
    suite.cases.push_back(std::move(request_case));
    // Failed assertions read the response body below, so without a response no assertion case is
    // added.
    if (input.outcome.response) {
        for (const auto& assertion : input.assertions) {
            report::ReportCase c;
            c.name = assertion.label;
            c.classname = classname;
            // A message being present is what marks the assertion as failed.
            if (assertion.message) {
                c.outcome = report::Failed{
                    redactor.redact(*assertion.message),
                    output::redact_and_truncate(input.outcome.response->body, input.secrets,
                                                report::kMaxTextBytes)};
            } else {
                c.outcome = report::Passed{};
            }
            suite.cases.push_back(std::move(c));
        }
    }

    report::RunReport run_report;
    // Typed text here, the record's name in the suite: typing "pay" for "Payments" gives
    // "pay::Login" over "Payments::Login".
    run_report.name = fmt::format("{}::{}", input.collection_text, input.request_name);
    run_report.started_at_unix_ms = input.started_at_unix_ms;
    return std::move(run_report).with_suite(std::move(suite));
}

}  // namespace quorvel::runner::run
