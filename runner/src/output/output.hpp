#pragma once

// The output stage of the run commands: where a report goes, in which forms,
// and with or without colour.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/report/report.hpp"
#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"

namespace quorvel::runner::output {

// One report output; no destination means standard output.
struct OutputTarget {
    cli::ReporterKind kind = cli::ReporterKind::json;
    std::optional<std::filesystem::path> destination;
    bool operator==(const OutputTarget&) const = default;
};

// The facts of the process's surroundings that the output decisions read.
struct Surroundings {
    bool stdout_is_terminal = false;
    bool no_color_set = false;  // NO_COLOR present, whatever its value

    static Surroundings detect();
};

// The single target used when no --reporter is given: a console report on a
// terminal, JSON otherwise, to standard output.
std::vector<OutputTarget> default_outputs(const Surroundings& surroundings);

// Pairs the reporters with the --out values by position ("-" is standard
// output). `outs` must be empty or as long as `reporters`; anything else is
// refused with exit code 2.
[[nodiscard]] std::expected<std::vector<OutputTarget>, CliError> check_out_pairing(
    std::span<const cli::ReporterKind> reporters, std::span<const std::filesystem::path> outs);

// Colour is on without --no-color, without NO_COLOR, and on a terminal.
bool colour_enabled(bool no_color_flag, const Surroundings& surroundings);

// Renders and writes each target in order; the first failure stops the rest.
// A symbolic link is followed, and the file it names gets the report. A
// regular file (or a new one) is written under a temporary name in its folder
// and renamed into place, so a reader never sees half a report; anything else
// (a device, a FIFO) is written where it is, never replaced. A console report
// is coloured only when `colour` is on and it goes to standard output. The
// JSON form is streamed to its destination as it is written.
[[nodiscard]] std::expected<void, CliError> write_reports(std::span<const OutputTarget> targets,
                                                          const engine::report::RunReport& report,
                                                          bool colour);

// Writes the text as the whole file, the way write_reports writes a report
// file (links followed, a regular file replaced through a temporary name);
// its missing folders are created. "cannot create {folder}: {error}" and
// "cannot write {path}: {error}" fail with exit 2.
[[nodiscard]] std::expected<void, CliError> write_file(const std::filesystem::path& path,
                                                       const std::string& text);

// Takes one piece of a file's text; answers false once a write has failed,
// after which the rest is not written.
using FilePieceSink = std::function<bool(std::string_view piece)>;

// The same, with the text handed over in pieces as `write` produces them,
// so a large file's text is never held whole.
[[nodiscard]] std::expected<void, CliError> write_file_in_pieces(
    const std::filesystem::path& path, const std::function<void(const FilePieceSink&)>& write);

// Writes the text to standard output in one piece under the stream's lock
// and flushes it. A failed write or flush ends the command like a report
// file that cannot be written ("cannot write -: {error}", exit 2): a CI job
// must not pass on a report nobody received.
[[nodiscard]] std::expected<void, CliError> write_stdout(std::string_view text);

// Takes pieces of standard output's text in order; answers false once a
// write has failed, after which the rest is not written.
using StdoutSink = std::function<bool(std::string_view piece)>;

// write_stdout for a text made piece by piece: `produce` hands its pieces to
// the sink while the stream stays locked, and the stream is flushed once at
// the end. Failures as write_stdout's.
[[nodiscard]] std::expected<void, CliError> write_stdout_with(
    const std::function<void(const StdoutSink& sink)>& produce);

// The whole stage for `run chain` and `run request`: targets from --reporter
// and --out (or the default), the colour decision, then write_reports.
[[nodiscard]] std::expected<void, CliError> emit_reports(const engine::report::RunReport& report,
                                                         const cli::Global& global);

// The report with every text made valid UTF-8 (each ill-formed sequence
// becomes U+FFFD), so a response header or a variable's bytes can never make
// a rendered report invalid. write_reports renders only such a copy.
engine::report::RunReport with_valid_text(engine::report::RunReport report);

// Whether every text of the report is valid UTF-8 already, so that
// with_valid_text would change nothing.
bool has_valid_text(const engine::report::RunReport& report);

// The same hiding and cutting as the report model's, for the texts of the
// cases the command line builds itself; the text is also made valid UTF-8
// (after redaction, so a secret is matched on its raw bytes).
std::string redact_and_truncate(std::string_view text, std::span<const std::string> secrets,
                                std::size_t max_bytes);

}  // namespace quorvel::runner::output
