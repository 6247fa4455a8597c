#pragma once
// The live description of a provider as both contract commands build it:
// loaded from its location, its external $ref documents bundled in (local
// files only from a local description, and only inside the workspace).

#include <expected>
#include <string>
#include <vector>

#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/schema/records/api_provider.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::runner::contract {

struct LiveDescription {
    engine::spec::Json document;
    std::vector<std::string> warnings;  // the bundling's, in order
};

// A failure of the live description, from loading it to reducing it:
// "{url}: {engine error}", exit 4.
CliError live_failure(const schema::ApiProvider& provider, const engine::EngineError& error);

[[nodiscard]] std::expected<LiveDescription, CliError> live_description(
    const workspace::Workspace& workspace, const schema::ApiProvider& provider);

// The same description as a flat tree, which is all `check contract` reads.
struct LiveTree {
    engine::text::JsonTree tree;
    std::vector<std::string> warnings;  // the bundling's, in order
};
[[nodiscard]] std::expected<LiveTree, CliError> live_description_tree(
    const workspace::Workspace& workspace, const schema::ApiProvider& provider);

}  // namespace quorvel::runner::contract
