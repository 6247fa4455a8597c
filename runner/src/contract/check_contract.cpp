#include <fmt/format.h>

#include "contract/contract_commands.hpp"
#include "contract/live_description.hpp"
#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "quorvel/engine/report/drift_findings.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "run/setup.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::contract {
namespace {

using engine::spec::ResolvedSchema;

// The committed snapshot's shape; every failure is exit 2 (the input is
// the user's file), and the hint says how to write one.
[[nodiscard]] std::expected<ResolvedSchema, CliError> baseline_schema(
    const cli::ContractArgs& args, const schema::ApiProvider& provider) {
    const std::string path = args.baseline.string();
    auto bytes = engine::text::read_text_file(
        args.baseline, {.max_bytes = kMaxBaselineBytes, .regular_only = true});
    if (!bytes) {
        return std::unexpected(CliError{
            fmt::format("cannot read the baseline {}: {}\n  write one with: quorvel snapshot spec "
                        "{} -o {}",
                        text::outside_text(path), text::outside_text(bytes.error().text),
                        text::outside_text(provider.name), text::outside_text(path)),
            ExitCode::usage});
    }
    // Snapshots are plain JSON, read straight into the tree; the JSON
    // reader takes the rest, into the tree as well.
    std::optional<engine::text::JsonTree> tree = engine::spec::read_plain_json_tree(*bytes);
    if (!tree) {
        auto read = engine::text::parse_json_tree(*bytes);
        if (!read) {
            return std::unexpected(
                CliError{fmt::format("{} is not a JSON document: {}", text::outside_text(path),
                                     text::outside_text(read.error())),
                         ExitCode::usage});
        }
        tree = std::move(*read);
    }
    bytes->clear();
    bytes->shrink_to_fit();  // the tree holds what the shapes read
    auto shapes = engine::spec::contract_shapes(*tree, provider.url);
    if (!shapes) {
        return std::unexpected(CliError{fmt::format("{}: {}", text::outside_text(path),
                                                    text::outside_text(shapes.error().display())),
                                        ExitCode::usage});
    }
    return std::move(*shapes);
}

[[nodiscard]] std::expected<ResolvedSchema, CliError> live_schema(
    const workspace::Workspace& workspace, const schema::ApiProvider& provider) {
    auto live = live_description_tree(workspace, provider);
    if (!live) return std::unexpected(std::move(live.error()));
    auto shapes = engine::spec::contract_shapes(live->tree, provider.url);
    if (!shapes) {
        return std::unexpected(CliError{fmt::format("{}: {}", text::outside_text(provider.url),
                                                    text::outside_text(shapes.error().display())),
                                        ExitCode::errored});
    }
    for (const std::string& warning : live->warnings)
        output::print_warning(warning);
    return std::move(*shapes);
}

}  // namespace

std::expected<ExitCode, CliError> check_contract(const cli::Cli& cli,
                                                 const cli::ContractArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto found = contract_provider(*workspace, args.provider);
    if (!found) return std::unexpected(std::move(found.error()));
    const schema::ApiProvider& provider = **found;

    auto baseline = baseline_schema(args, provider);
    if (!baseline) return std::unexpected(std::move(baseline.error()));
    auto live = live_schema(*workspace, provider);
    if (!live) return std::unexpected(std::move(live.error()));

    std::vector<engine::spec::SchemaChange> changes =
        engine::spec::diff_schemas(*baseline, *live).changes;
    if (!args.allow.empty()) {
        if (const std::size_t dropped = drop_allowed_changes(changes, args.allow); dropped > 0) {
            output::print_diagnostic(fmt::format("allowed {} change(s) by rule: {}", dropped,
                                                 fmt::join(args.allow, ", ")));
        }
    }

    const std::uint64_t started = now_unix_ms();
    engine::report::ReportSpec spec = spec_entry(provider.id, provider.url);
    spec.fetched_at_unix_ms = started;
    engine::report::RunReport report{.name = fmt::format("contract: {}", provider.name),
                                     .started_at_unix_ms = started};
    report = std::move(report).with_spec(std::move(spec));
    report = std::move(report).with_drift(engine::report::drift_findings(provider.name, changes));
    const std::uint64_t finished = now_unix_ms();
    report.duration_ms = finished > started ? finished - started : 0;

    if (auto written = output::emit_reports(report, cli.global); !written)
        return std::unexpected(std::move(written.error()));
    return contract_exit_code(args.fail_on, changes);
}

}  // namespace quorvel::runner::contract
