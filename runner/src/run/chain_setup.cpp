/*
 * Takes a chain from its name to the rows it will run with, and turns each failure on the way into
 * a CliError with an exit code. find_chain yields a pointer that the later steps read through, and
 * check_chain judges that chain against the pooled variable names of the environments.
 * declared_inputs reduces the chain to the list that chain_rows checks a data file or the --var
 * values against. No state is kept between the calls.
 */
#include "run/chain_setup.hpp"

#include <fmt/format.h>

#include <set>

#include "quorvel/workspace/chain/chain_validation.hpp"
#include "quorvel/workspace/chain/compiling_describer.hpp"
#include "run/setup.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::run {
namespace {

// The exit code is a constant of the error type, so only the message has to be moved across.
CliError data_error(DataFileError error) {
    return CliError{std::move(error.message), error.kExitCode};
}

}  // namespace

std::expected<const schema::Chain*, CliError> find_chain(const workspace::Workspace& workspace,
                                                         std::string_view name) {
    const schema::Chain* chain = workspace.chain(name);
    // Null is turned into the error here, so a caller that receives a value can dereference it.
    if (chain == nullptr)
        return std::unexpected(
            CliError{fmt::format("no chain named '{}' in .quorvel/chains\n  known: {}",
                                 text::outside_text(name), runner::chain_names(workspace)),
                     ExitCode::usage});
    return chain;
}

std::expected<void, CliError> check_chain(const workspace::Workspace& workspace,
                                          const schema::Chain& chain,
                                          const DiagnosticSink& warnings) {
    // Names from all environments go into one set, so a variable counts as declared when a single
    // environment has it.
    std::set<std::string> env_var_names;
    for (const auto& [collection, environment] : workspace.environments())
        for (const auto& [name, value] : environment->variables)
            env_var_names.insert(name);

    const auto issues = workspace::chain::validate_chain(workspace, chain, env_var_names,
                                                         &workspace::chain::compiling_describer());
    const std::string shown_name = text::outside_text(chain.name);
    std::string errors;
    for (const auto& issue : issues) {
        if (issue.severity != workspace::chain::IssueSeverity::Error) continue;
        // The format string below already indents the first error, so only later ones bring their
        // own line break and indent.
        errors += errors.empty() ? "" : "\n  ";
        errors += text::outside_text(issue.display());
    }
    if (!errors.empty())
        return std::unexpected(
            CliError{fmt::format("chain '{}' does not validate:\n  {}", shown_name, errors),
                     ExitCode::workspace});
    // Reached only when no issue is an Error, so what is left to pass on is the lesser severities.
    for (const auto& issue : issues)
        warnings(fmt::format("chain '{}': {}", shown_name, issue.display()));
    return {};
}

std::vector<DeclaredInput> declared_inputs(const schema::Chain& chain) {
    std::vector<DeclaredInput> inputs;
    for (auto& input : workspace::chain::chain_inputs(chain))
        inputs.push_back({std::move(input.var), std::move(input.default_), input.required});
    return inputs;
}

std::expected<std::vector<DataRow>, CliError> chain_rows(
    const std::optional<std::filesystem::path>& data, std::span<const DeclaredInput> inputs,
    const engine::VariableMap& vars) {
    if (data) {
        // load_data_rows checks the inputs against columns and --var itself, so the check below is
        // only for runs without a file.
        auto rows = load_data_rows(data->native(), inputs, vars);
        if (!rows) return std::unexpected(data_error(std::move(rows.error())));
        return std::move(*rows);
    }
    if (auto checked = check_required_inputs(inputs, vars); !checked)
        return std::unexpected(data_error(std::move(checked.error())));
    return std::vector<DataRow>{DataRow{std::nullopt, 1, {}}};
}

}  // namespace quorvel::runner::run
