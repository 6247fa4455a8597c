/*
 * Validates one named chain, or all chains of the workspace, and renders the issues as
 * tab-separated rows with a closing tally. The declared variable names are gathered once and
 * passed to the validation of each chain. Issues do not make the call fail: an error is returned
 * only for an unknown chain name, while errors inside a chain set a flag on the output next to the
 * text.
 */
#include <fmt/format.h>

#include <set>

#include "quorvel/runner/list/listing.hpp"
#include "quorvel/workspace/chain/chain_validation.hpp"
#include "quorvel/workspace/chain/compiling_describer.hpp"
#include "run/setup.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner {
namespace {

// Every variable any environment of any collection declares; --env plays no
// part, so a chain that works with some environment lints clean.
std::set<std::string> declared_variables(const workspace::Workspace& workspace) {
    // Only names are kept, so a variable declared by several environments is in the set once,
    // whatever its values.
    std::set<std::string> names;
    for (const auto& [key, environment] : workspace.environments()) {
        for (const auto& [name, value] : environment->variables)
            names.insert(name);
    }
    return names;
}

}  // namespace

std::expected<LintOutput, CliError> render_lint(const workspace::Workspace& workspace,
                                                const std::optional<std::string>& chain_name) {
    // Borrowed pointers let the named chain and the whole workspace go through the same loop below
    // without copying a chain.
    std::vector<const schema::Chain*> chains;
    if (chain_name) {
        const auto* chain = workspace.chain(*chain_name);
        if (chain == nullptr) {
            return std::unexpected(
                CliError{fmt::format("no chain named '{}'\n  known: {}",
                                     text::outside_text(*chain_name), chain_names(workspace)),
                         ExitCode::usage});
        }
        chains.push_back(chain);
    } else {
        for (const auto& chain : workspace.chains)
            chains.push_back(&chain);
    }

    const auto variables = declared_variables(workspace);
    LintOutput output;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const auto* chain : chains) {
        for (const auto& issue : workspace::chain::validate_chain(
                 workspace, *chain, variables, &workspace::chain::compiling_describer())) {
            // A severity other than Error is counted and printed as a warning.
            const bool is_error = issue.severity == workspace::chain::IssueSeverity::Error;
            (is_error ? errors : warnings) += 1;
            output.text += fmt::format("{}\t{}\t{}\n", is_error ? "error" : "warn",
                                       row_field(chain->name), row_field(issue.display()));
        }
    }
    // Written even when nothing was found: the text is then a blank line and "0 error(s), 0
    // warning(s)" with the note.
    output.text += fmt::format(
        "\n{} error(s), {} warning(s). Extraction paths are not checked — that needs a live spec "
        "binding.\n",
        errors, warnings);
    // Warnings alone leave the flag unset, so 0 errors and 3 warnings is still a pass.
    output.has_errors = errors > 0;
    return output;
}

}  // namespace quorvel::runner
