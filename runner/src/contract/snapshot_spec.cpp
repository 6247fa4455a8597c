#include <fmt/format.h>

#include "contract/live_description.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/runner/contract_commands.hpp"
#include "quorvel/runner/output/diagnostics.hpp"
#include "quorvel/runner/output/output.hpp"
#include "quorvel/runner/setup.hpp"

namespace quorvel::runner::contract {

std::expected<ExitCode, CliError> snapshot_spec(const cli::Cli& cli, const cli::SpecArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto provider = contract_provider(*workspace, args.provider);
    if (!provider) return std::unexpected(std::move(provider.error()));
    auto live = live_description(*workspace, **provider);
    if (!live) return std::unexpected(std::move(live.error()));
    for (const std::string& warning : live->warnings)
        output::print_warning(warning);

    // A large description's text goes to the file as it is written.
    std::size_t bytes = 0;
    const auto written = output::write_file_in_pieces(args.out, [&](const auto& sink) {
        const auto counted = [&](std::string_view piece) {
            bytes += piece.size();
            return sink(piece);
        };
        if (engine::text::write_pretty_json(live->document, counted)) counted("\n");
    });
    if (!written) return std::unexpected(std::move(written.error()));
    output::print_diagnostic(fmt::format(
        "wrote {} ({} bytes) — commit it, and `quorvel check contract {} --baseline {}` in CI",
        args.out.string(), bytes, (*provider)->name, args.out.string()));
    return ExitCode::success;
}

}  // namespace quorvel::runner::contract
