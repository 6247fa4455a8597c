#pragma once
// The contract commands: `snapshot spec PROVIDER -o PATH` writes an API
// provider's description, its external $ref documents pulled in, as the
// JSON file to commit; `check contract PROVIDER --baseline PATH` diffs the
// live description against that file and fails (exit 6) on the changes
// --fail-on counts, after dropping those whose rule --allow names. Neither
// builds an Engine or reads secrets.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/report/report.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/cli_error.hpp"
#include "quorvel/runner/exit_code.hpp"
#include "quorvel/schema/records/api_provider.hpp"
#include "quorvel/workspace/workspace.hpp"

namespace quorvel::runner::contract {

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

[[nodiscard]] std::expected<ExitCode, CliError> snapshot_spec(const cli::Cli& cli,
                                                              const cli::SpecArgs& args);
[[nodiscard]] std::expected<ExitCode, CliError> check_contract(const cli::Cli& cli,
                                                               const cli::ContractArgs& args);

}  // namespace quorvel::runner::contract
