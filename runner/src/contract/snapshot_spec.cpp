#include <fmt/format.h>

#include "contract/live_description.hpp"
#include "output/visible_text.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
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

    // `check contract` reads a baseline of at most kMaxDocumentBytes; a
    // larger snapshot could never be checked against, so none is written.
    // (Its pretty-printed text can be many times the description's size:
    // indentation grows with the depth.) The size is counted first, without
    // holding the text, and the counting stops once past the ceiling.
    std::size_t size = 1;  // the closing line break
    engine::text::write_pretty_json(live->document, [&](std::string_view piece) {
        size += piece.size();
        return size <= engine::spec::kMaxDocumentBytes;
    });
    if (size > engine::spec::kMaxDocumentBytes) {
        return std::unexpected(CliError{
            fmt::format("the snapshot of {} would be more than the {} MiB `quorvel check "
                        "contract` reads as a baseline — nothing was written to {}",
                        output::outside_text((*provider)->name),
                        engine::spec::kMaxDocumentBytes >> 20,
                        output::outside_text(args.out.string())),
            ExitCode::errored});
    }
    // The text goes to the file as it is written.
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
        output::outside_text(args.out.string()), bytes,
        output::outside_text((*provider)->name), output::outside_text(args.out.string())));
    return ExitCode::success;
}

}  // namespace quorvel::runner::contract
