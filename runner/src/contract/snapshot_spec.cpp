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

    std::string text = engine::text::pretty_json(live->document);
    text += '\n';
    // `check contract` reads a baseline of at most kMaxDocumentBytes; a
    // larger snapshot could never be checked against, so none is written.
    // (Its pretty-printed text can be many times the description's size:
    // indentation grows with the depth.)
    if (text.size() > engine::spec::kMaxDocumentBytes) {
        return std::unexpected(CliError{
            fmt::format("the snapshot of {} would be {} bytes, more than the {} MiB `quorvel check "
                        "contract` reads as a baseline — nothing was written to {}",
                        (*provider)->name, text.size(), engine::spec::kMaxDocumentBytes >> 20,
                        args.out.string()),
            ExitCode::errored});
    }
    if (auto written = output::write_file(args.out, text); !written)
        return std::unexpected(std::move(written.error()));
    output::print_diagnostic(fmt::format(
        "wrote {} ({} bytes) — commit it, and `quorvel check contract {} --baseline {}` in CI",
        output::outside_text(args.out.string()), text.size(),
        output::outside_text((*provider)->name), output::outside_text(args.out.string())));
    return ExitCode::success;
}

}  // namespace quorvel::runner::contract
