#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/runner/output/output.hpp"

namespace quorvel::runner::output {
namespace {

namespace report = engine::report;

void make_valid(std::string& text) {
    if (!engine::text::is_valid_utf8(text)) text = engine::text::decode_utf8_lossy(text);
}

void make_valid(std::optional<std::string>& text) {
    if (text) make_valid(*text);
}

// Keys are rebuilt because a replaced key may sort differently.
void make_valid(report::PropertyMap& properties) {
    report::PropertyMap valid;
    for (const auto& [stored_key, stored_value] : properties) {
        std::string key = stored_key;
        std::string value = stored_value;
        make_valid(key);
        make_valid(value);
        valid.insert_or_assign(std::move(key), std::move(value));
    }
    properties = std::move(valid);
}

void make_valid(report::ReportCase& c) {
    make_valid(c.name);
    make_valid(c.classname);
    make_valid(c.system_out);
    make_valid(c.properties);
    std::visit(
        [](auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, report::Failed> || std::is_same_v<T, report::Errored>) {
                make_valid(outcome.message);
                make_valid(outcome.detail);
            } else if constexpr (std::is_same_v<T, report::Skipped>) {
                make_valid(outcome.reason);
            }
        },
        c.outcome);
}

}  // namespace

report::RunReport with_valid_text(report::RunReport run) {
    make_valid(run.name);
    for (auto& suite : run.suites) {
        make_valid(suite.name);
        make_valid(suite.properties);
        for (auto& c : suite.cases)
            make_valid(c);
    }
    for (auto& spec : run.specs) {
        make_valid(spec.id);
        make_valid(spec.location);
        make_valid(spec.kind);
        make_valid(spec.version);
    }
    for (auto& finding : run.drift) {
        make_valid(finding.spec);
        make_valid(finding.rule);
        make_valid(finding.operation);
        make_valid(finding.field);
        make_valid(finding.message);
    }
    return run;
}

}  // namespace quorvel::runner::output
