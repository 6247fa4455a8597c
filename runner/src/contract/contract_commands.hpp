#pragma once
// The contract commands: `snapshot spec PROVIDER -o PATH` writes an API
// provider's description, its external $ref documents pulled in, as the
// JSON file to commit; `check contract PROVIDER --baseline PATH` diffs the
// live description against that file and fails (exit 6) on the changes
// --fail-on counts, after dropping those whose rule --allow names. Neither
// builds an Engine or reads secrets.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/report/report.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"
#include "quorvel/schema/records/api_provider.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::runner::contract {

// The most `check contract` reads as a baseline, and so the most `snapshot
// spec` writes. It is far above the ceiling of a fetched description: the
// indentation of the pretty-printed snapshot makes it several times its
// description (a real one, 6 to 9 times).
inline constexpr std::size_t kMaxBaselineBytes = std::size_t{1} << 30;
static_assert(kMaxBaselineBytes >= 9 * engine::spec::kMaxDocumentBytes);

// Every provider's name in workspace order joined with ", ", or "(none)".
std::string provider_names(const workspace::Workspace& workspace);

// The OpenAPI provider whose id or name is the text; exit 2 for a text that
// names none and for a provider of another kind.
[[nodiscard]] std::expected<const schema::ApiProvider*, CliError> contract_provider(
    const workspace::Workspace& workspace, std::string_view text);

// Removes, keeping the order of the rest, each change whose rule id equals
// one of the values exactly; returns how many it removed.
std::size_t drop_allowed_changes(std::vector<engine::spec::SchemaChange>& changes,
                                 std::span<const std::string> allow);

// The report's description entry: id, location and kind, no version or fetch time.
engine::report::ReportSpec spec_entry(std::string_view id, std::string_view location);

// The exit status of the remaining changes under --fail-on.
ExitCode contract_exit_code(cli::FailOn fail_on,
                            const std::vector<engine::spec::SchemaChange>& changes);

// Writes the snapshot of a description to `out`: pretty-printed with a final
// line end, handed to the file in pieces so that its text is never held
// whole; answers its size. One past max_bytes (a whole number of MiB) is
// refused with exit 4 before anything is written: "the snapshot of
// {provider} would be {n} bytes, more than the {max} MiB `quorvel check
// contract` reads as a baseline — nothing was written to {out}".
[[nodiscard]] std::expected<std::size_t, CliError> write_snapshot(
    const engine::spec::Json& document, std::string_view provider, const std::filesystem::path& out,
    std::size_t max_bytes = kMaxBaselineBytes);

[[nodiscard]] std::expected<ExitCode, CliError> snapshot_spec(const cli::Cli& cli,
                                                              const cli::SpecArgs& args);
[[nodiscard]] std::expected<ExitCode, CliError> check_contract(const cli::Cli& cli,
                                                               const cli::ContractArgs& args);

}  // namespace quorvel::runner::contract
