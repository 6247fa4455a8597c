#include <exception>
#include <nlohmann/json.hpp>

#include "quorvel/engine/report/reporter.hpp"

namespace quorvel::engine::report {
namespace {

using Json = nlohmann::ordered_json;

// Keys in the order of the serialized form; optional members only when set.

Json properties_json(const PropertyMap& properties) {
    Json object = Json::object();
    for (const auto& [key, value] : properties)
        object[key] = value;
    return object;
}

Json outcome_json(const CaseOutcome& outcome) {
    Json object = Json::object();
    object["kind"] = std::string(outcome_kind(outcome));
    if (const auto* failed = std::get_if<Failed>(&outcome)) {
        object["message"] = failed->message;
        object["detail"] = failed->detail;
    } else if (const auto* errored = std::get_if<Errored>(&outcome)) {
        object["message"] = errored->message;
        object["detail"] = errored->detail;
    } else if (const auto* skipped = std::get_if<Skipped>(&outcome)) {
        object["reason"] = skipped->reason;
    }
    return object;
}

Json case_json(const ReportCase& c) {
    Json object = Json::object();
    object["name"] = c.name;
    object["classname"] = c.classname;
    object["durationMs"] = c.duration_ms;
    object["outcome"] = outcome_json(c.outcome);
    if (!c.system_out.empty()) object["systemOut"] = c.system_out;
    if (!c.properties.empty()) object["properties"] = properties_json(c.properties);
    return object;
}

Json suite_json(const ReportSuite& suite) {
    Json object = Json::object();
    object["name"] = suite.name;
    object["durationMs"] = suite.duration_ms;
    Json cases = Json::array();
    for (const auto& c : suite.cases)
        cases.push_back(case_json(c));
    object["cases"] = std::move(cases);
    if (!suite.properties.empty()) object["properties"] = properties_json(suite.properties);
    return object;
}

Json spec_json(const ReportSpec& spec) {
    Json object = Json::object();
    object["id"] = spec.id;
    object["location"] = spec.location;
    object["kind"] = spec.kind;
    if (spec.version) object["version"] = *spec.version;
    if (spec.fetched_at_unix_ms) object["fetchedAtUnixMs"] = *spec.fetched_at_unix_ms;
    return object;
}

Json finding_json(const DriftFinding& finding) {
    Json object = Json::object();
    object["spec"] = finding.spec;
    object["rule"] = finding.rule;
    object["breaking"] = finding.breaking;
    object["operation"] = finding.operation;
    if (finding.field) object["field"] = *finding.field;
    object["message"] = finding.message;
    return object;
}

Json report_json(const RunReport& report) {
    Json object = Json::object();
    object["reportVersion"] = report.report_version;
    object["name"] = report.name;
    object["startedAtUnixMs"] = report.started_at_unix_ms;
    object["durationMs"] = report.duration_ms;
    Json suites = Json::array();
    for (const auto& suite : report.suites)
        suites.push_back(suite_json(suite));
    object["suites"] = std::move(suites);
    Json specs = Json::array();
    for (const auto& spec : report.specs)
        specs.push_back(spec_json(spec));
    object["specs"] = std::move(specs);
    Json drift = Json::array();
    for (const auto& finding : report.drift)
        drift.push_back(finding_json(finding));
    object["drift"] = std::move(drift);
    return object;
}

}  // namespace

std::expected<std::string, ReportError> JsonReporter::render(const RunReport& report) const {
    try {
        // Bytes that are not UTF-8 become U+FFFD rather than failing the report.
        return report_json(report).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const std::exception& error) {
        return std::unexpected(ReportError{error.what()});
    }
}

}  // namespace quorvel::engine::report
