#pragma once
// The chain-specific steps of `run chain`'s set-up, each ending the command
// with a CliError before anything is sent: finding the chain, validating it,
// and choosing the rows it runs with.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "run/chain_rows.hpp"
#include "run/data_files.hpp"

namespace quorvel::runner::run {

// The workspace's chain whose name equals `name` byte for byte; else "no
// chain named '{}' in .quorvel/chains\n  known: {}" (exit 2).
[[nodiscard]] std::expected<const schema::Chain*, CliError> find_chain(
    const workspace::Workspace& workspace, std::string_view name);

// Validates the chain against the variables the workspace's environments
// declare. Errors end the command ("chain '{}' does not validate:\n  {}", exit
// 3) and then no warning is shown; otherwise each warning goes to `warnings`
// as "warning: chain '{}': {}" text without the "warning: " prefix.
[[nodiscard]] std::expected<void, CliError> check_chain(const workspace::Workspace& workspace,
                                                        const schema::Chain& chain,
                                                        const DiagnosticSink& warnings);

// What the data-file checks read of the chain's input nodes, in node order.
std::vector<DeclaredInput> declared_inputs(const schema::Chain& chain);

// With a data file, its rows (checked against the inputs and --var); without
// one, after the required-input check, the one row numbered 1 without label
// and values. Every failure is exit 2.
[[nodiscard]] std::expected<std::vector<DataRow>, CliError> chain_rows(
    const std::optional<std::filesystem::path>& data, std::span<const DeclaredInput> inputs,
    const engine::VariableMap& vars);

}  // namespace quorvel::runner::run
