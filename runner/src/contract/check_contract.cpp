#include <fmt/format.h>

#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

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

// The committed snapshot as a tree; every failure is exit 2 (the input is
// the user's file), and the hint says how to write one.
[[nodiscard]] std::expected<engine::text::JsonTree, CliError> baseline_tree(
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
    if (std::optional<engine::text::JsonTree> tree = engine::spec::read_plain_json_tree(*bytes))
        return std::move(*tree);
    auto read = engine::text::parse_json_tree(*bytes);
    if (!read) {
        return std::unexpected(
            CliError{fmt::format("{} is not a JSON document: {}", text::outside_text(path),
                                 text::outside_text(read.error())),
                     ExitCode::usage});
    }
    return std::move(*read);
}

CliError unusable_baseline(const cli::ContractArgs& args, const engine::EngineError& error) {
    return CliError{fmt::format("{}: {}", text::outside_text(args.baseline.string()),
                                text::outside_text(error.display())),
                    ExitCode::usage};
}

// The snapshot's shapes; the tree is freed here, as soon as they are made.
[[nodiscard]] std::expected<ResolvedSchema, CliError> baseline_shapes(
    engine::text::JsonTree tree, const cli::ContractArgs& args,
    const schema::ApiProvider& provider) {
    auto shapes = engine::spec::contract_shapes(tree, provider.url);
    if (!shapes) return std::unexpected(unusable_baseline(args, shapes.error()));
    return std::move(*shapes);
}

struct LiveShapes {
    ResolvedSchema shapes;
    std::vector<std::string> warnings;  // the bundling's, in order
};

[[nodiscard]] std::expected<LiveShapes, CliError> live_shapes(const workspace::Workspace& workspace,
                                                              const schema::ApiProvider& provider) {
    auto live = live_description_tree(workspace, provider);
    if (!live) return std::unexpected(std::move(live.error()));
    auto shapes = engine::spec::contract_shapes(live->tree, provider.url);
    if (!shapes) return std::unexpected(live_failure(provider, shapes.error()));
    return LiveShapes{.shapes = std::move(*shapes), .warnings = std::move(live->warnings)};
}

// Both sides' shapes. The snapshot's are built on a second thread while the
// live description is loaded, bundled and reduced on this one: the two
// share nothing, and for a large description each side is seconds of work.
// Whether the snapshot can fail is settled before the live side starts (it
// is read, and its one way of failing checked), so an unusable snapshot
// ends the command before anything is fetched, as when the two ran in turn.
[[nodiscard]] std::expected<std::pair<ResolvedSchema, ResolvedSchema>, CliError> both_sides(
    const workspace::Workspace& workspace, const cli::ContractArgs& args,
    const schema::ApiProvider& provider) {
    auto tree = baseline_tree(args, provider);
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (auto usable = engine::spec::check_contract_source(*tree); !usable)
        return std::unexpected(unusable_baseline(args, usable.error()));
    // The tree is moved only once the thread runs: a thread that cannot be
    // started leaves it here, for this one to read.
    std::future<std::expected<ResolvedSchema, CliError>> pending;
    std::optional<std::expected<ResolvedSchema, CliError>> read_here;
    try {
        pending = std::async(std::launch::async, [&tree, &args, &provider] {
            return baseline_shapes(std::move(*tree), args, provider);
        });
    } catch (const std::system_error& error) {
        output::print_warning(fmt::format(
            "cannot start a second thread ({}): the two descriptions are read one after the other",
            error.what()));
        read_here = baseline_shapes(std::move(*tree), args, provider);
    }
    auto live = live_shapes(workspace, provider);
    auto baseline = read_here ? std::move(*read_here) : pending.get();
    if (!baseline) return std::unexpected(std::move(baseline.error()));
    if (!live) return std::unexpected(std::move(live.error()));
    for (const std::string& warning : live->warnings)
        output::print_warning(warning);
    return std::pair{std::move(*baseline), std::move(live->shapes)};
}

}  // namespace

std::expected<ExitCode, CliError> check_contract(const cli::Cli& cli,
                                                 const cli::ContractArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto found = contract_provider(*workspace, args.provider);
    if (!found) return std::unexpected(std::move(found.error()));
    const schema::ApiProvider& provider = **found;

    auto sides = both_sides(*workspace, args, provider);
    if (!sides) return std::unexpected(std::move(sides.error()));
    std::vector<engine::spec::SchemaChange> changes =
        engine::spec::diff_schemas(sides->first, sides->second).changes;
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
