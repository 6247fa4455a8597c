/*
 * Settles where reports go and whether they are coloured, then hands the targets to write_reports.
 * emit_reports looks at the terminal and the environment once, and that one snapshot feeds both
 * the default target and the colour choice. The redaction helper at the end stands apart from this
 * path.
 */
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

#include "output/output.hpp"
#include "quorvel/engine/report/redaction.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::runner::output {

Surroundings Surroundings::detect() {
    // getenv gives a non-null pointer for an empty value too, so `NO_COLOR=` counts as set.
    return {.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1,
            .no_color_set = std::getenv("NO_COLOR") != nullptr};
}

std::vector<OutputTarget> default_outputs(const Surroundings& surroundings) {
    return {{surroundings.stdout_is_terminal ? cli::ReporterKind::pretty : cli::ReporterKind::json,
             std::nullopt}};
}

std::expected<std::vector<OutputTarget>, CliError> check_out_pairing(
    std::span<const cli::ReporterKind> reporters, std::span<const std::filesystem::path> outs) {
    // Two reporters go with no --out or with two; one or three are refused. This also keeps
    // outs[i] in range in the loop below.
    if (!outs.empty() && outs.size() != reporters.size()) {
        return std::unexpected(CliError{
            fmt::format("{} --reporter but {} --out: pass one --out per reporter (in the same "
                        "order, `-` for stdout), or none at all",
                        reporters.size(), outs.size()),
            ExitCode::usage});
    }
    std::vector<OutputTarget> targets;
    for (std::size_t i = 0; i < reporters.size(); ++i) {
        OutputTarget target{reporters[i], std::nullopt};
        // For json and junit with `-` and `out.xml`, the first target keeps no destination and the
        // second gets out.xml.
        if (!outs.empty() && outs[i] != "-") target.destination = outs[i];
        targets.push_back(std::move(target));
    }
    return targets;
}

bool colour_enabled(bool no_color_flag, const Surroundings& surroundings) {
    return !no_color_flag && !surroundings.no_color_set && surroundings.stdout_is_terminal;
}

std::expected<void, CliError> emit_reports(const engine::report::RunReport& report,
                                           const cli::Global& global) {
    const Surroundings surroundings = Surroundings::detect();
    std::vector<OutputTarget> targets;
    if (global.reporter.empty()) {
        targets = default_outputs(surroundings);
    } else {
        auto paired = check_out_pairing(global.reporter, global.out);
        // Returned before anything is written, so a mismatched command line leaves no report
        // behind.
        if (!paired) return std::unexpected(std::move(paired.error()));
        targets = std::move(*paired);
    }
    return write_reports(targets, report, colour_enabled(global.no_color, surroundings));
}

std::string redact_and_truncate(std::string_view text, std::span<const std::string> secrets,
                                std::size_t max_bytes) {
    // Cutting comes last: an earlier cut could split a secret so that it no longer matches.
    return engine::report::truncate_text(
        engine::text::decode_utf8_lossy(engine::report::redact(text, secrets)), max_bytes);
}

}  // namespace quorvel::runner::output
