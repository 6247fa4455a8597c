#include <fmt/format.h>

#include "contract/contract_commands.hpp"
#include "contract/live_description.hpp"
#include "output/diagnostics.hpp"
#include "output/output.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "run/setup.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::contract {

std::expected<std::size_t, CliError> write_snapshot(const engine::spec::Json& document,
                                                    std::string_view provider,
                                                    const std::filesystem::path& out,
                                                    std::size_t max_bytes) {
    // Measured first, by the same writer over a counter: a snapshot `check
    // contract` could never read is not worth writing. Counting while
    // writing and dropping the file once past the ceiling would not do: a
    // FIFO or a device is written where it is, so what went out cannot be
    // taken back, and the missing folders would already have been made.
    std::size_t size = 1;  // the final line end
    engine::text::write_pretty_json(document, [&size](std::string_view piece) {
        size += piece.size();
        return true;
    });
    if (size > max_bytes) {
        return std::unexpected(CliError{
            fmt::format("the snapshot of {} would be {} bytes, more than the {} MiB `quorvel check "
                        "contract` reads as a baseline — nothing was written to {}",
                        text::outside_text(provider), size, max_bytes >> 20,
                        text::outside_text(out.string())),
            ExitCode::errored});
    }
    std::size_t bytes = 0;
    const auto written = output::write_file_in_pieces(out, [&](const auto& sink) {
        const auto counted = [&](std::string_view piece) {
            bytes += piece.size();
            return sink(piece);
        };
        if (engine::text::write_pretty_json(document, counted)) counted("\n");
    });
    if (!written) return std::unexpected(std::move(written.error()));
    return bytes;
}

std::expected<ExitCode, CliError> snapshot_spec(const cli::Cli& cli, const cli::SpecArgs& args) {
    auto workspace = open_workspace(cli);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto provider = contract_provider(*workspace, args.provider);
    if (!provider) return std::unexpected(std::move(provider.error()));
    auto live = live_description(*workspace, **provider);
    if (!live) return std::unexpected(std::move(live.error()));
    for (const std::string& warning : live->warnings)
        output::print_warning(warning);

    auto bytes = write_snapshot(live->document, (*provider)->name, args.out);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    output::print_diagnostic(fmt::format(
        "wrote {} ({} bytes) — commit it, and `quorvel check contract {} --baseline {}` in CI",
        text::outside_text(args.out.string()), *bytes, text::outside_text((*provider)->name),
        text::outside_text(args.out.string())));
    return ExitCode::success;
}

}  // namespace quorvel::runner::contract
