#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "output/output.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::runner::output {
namespace {

namespace report = engine::report;

// Hands every text of the suite to `visit`, as a string or a property map.
template <typename Suite, typename Visit>
void visit_suite_texts(Suite& suite, Visit& visit) {
    visit(suite.name);
    visit(suite.properties);
    for (auto& c : suite.cases) {
        visit(c.name);
        visit(c.classname);
        visit(c.system_out);
        visit(c.properties);
        std::visit(
            [&visit](auto& outcome) {
                using T = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<T, report::Failed> ||
                              std::is_same_v<T, report::Errored>) {
                    visit(outcome.message);
                    visit(outcome.detail);
                } else if constexpr (std::is_same_v<T, report::Skipped>) {
                    visit(outcome.reason);
                }
            },
            c.outcome);
    }
}

// Hands every text of the report to `visit`, as a string, an optional string
// or a property map; one walk serves repairing and checking. The report's
// suites are packed, so a repaired suite is packed again in a new list.
template <typename Run, typename Visit>
void visit_texts(Run& run, Visit& visit) {
    visit(run.name);
    if constexpr (std::is_const_v<Run>) {
        for (const report::ReportSuite suite : run.suites)
            visit_suite_texts(suite, visit);
    } else {
        report::SuiteList suites;
        for (report::ReportSuite suite : run.suites) {
            visit_suite_texts(suite, visit);
            suites.push_back(suite);
        }
        run.suites = std::move(suites);
    }
    for (auto& spec : run.specs) {
        visit(spec.id);
        visit(spec.location);
        visit(spec.kind);
        visit(spec.version);
    }
    for (auto& finding : run.drift) {
        visit(finding.spec);
        visit(finding.rule);
        visit(finding.operation);
        visit(finding.field);
        visit(finding.message);
    }
}

struct MakeValid {
    void operator()(std::string& text) const {
        if (!engine::text::is_valid_utf8(text)) text = engine::text::decode_utf8_lossy(text);
    }
    void operator()(std::optional<std::string>& text) const {
        if (text) (*this)(*text);
    }
    // Keys are rebuilt because a replaced key may sort differently.
    void operator()(report::PropertyMap& properties) const {
        report::PropertyMap valid;
        for (const auto& [stored_key, stored_value] : properties) {
            std::string key = stored_key;
            std::string value = stored_value;
            (*this)(key);
            (*this)(value);
            valid.insert_or_assign(std::move(key), std::move(value));
        }
        properties = std::move(valid);
    }
};

struct CheckValid {
    bool valid = true;
    void operator()(const std::string& text) { valid = valid && engine::text::is_valid_utf8(text); }
    void operator()(const std::optional<std::string>& text) {
        if (text) (*this)(*text);
    }
    void operator()(const report::PropertyMap& properties) {
        for (const auto& [key, value] : properties) {
            (*this)(key);
            (*this)(value);
        }
    }
};

}  // namespace

report::RunReport with_valid_text(report::RunReport run) {
    MakeValid make_valid;
    visit_texts(run, make_valid);
    return run;
}

bool has_valid_text(const report::RunReport& run) {
    CheckValid check;
    visit_texts(run, check);
    return check.valid;
}

}  // namespace quorvel::runner::output
