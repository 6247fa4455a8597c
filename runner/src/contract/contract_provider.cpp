/*
 * Picks the provider a contract command works on, then trims and judges the changes a diff has
 * found. Both commands resolve their provider here before any description is loaded. `check
 * contract` then drops the allowed changes in place and uses the same vector for the drift report
 * and the exit status, so the dropping has to come first: a change still in the vector is reported
 * and can fail the command.
 */
#include <fmt/format.h>

#include <algorithm>

#include "contract/contract_commands.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::contract {

std::string provider_names(const workspace::Workspace& workspace) {
    if (workspace.api_providers.empty()) return "(none)";
    std::vector<std::string> names;
    for (const auto& provider : workspace.api_providers)
        names.push_back(text::outside_text(provider.name));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::expected<const schema::ApiProvider*, CliError> contract_provider(
    const workspace::Workspace& workspace, std::string_view text) {
    const schema::ApiProvider* provider = workspace.api_provider(text);
    if (!provider) {
        return std::unexpected(
            CliError{fmt::format("no API provider '{}' in .quorvel/providers\n  known: {}",
                                 text::outside_text(text), provider_names(workspace)),
                     ExitCode::usage});
    }
    // A provider that states no kind counts as OpenAPI and passes the check below.
    const auto kind = provider->kind.value_or(schema::ApiProviderKind::openapi);
    if (kind != schema::ApiProviderKind::openapi) {
        return std::unexpected(CliError{
            fmt::format("provider '{}' is a {} source; only OpenAPI providers can be snapshotted "
                        "and contract-checked today. A gRPC-reflection baseline (a "
                        "FileDescriptorSet) and a GraphQL one (an introspection result) fit the "
                        "same shape and are not built.",
                        text::outside_text(provider->name), schema::display_name(kind)),
            ExitCode::usage});
    }
    return provider;
}

std::size_t drop_allowed_changes(std::vector<engine::spec::SchemaChange>& changes,
                                 std::span<const std::string> allow) {
    // With changes of rules A, B, A and A allowed, B stays and 2 is returned. A value that matches
    // no change removes nothing, and the caller can tell only from the count.
    return std::erase_if(changes, [allow](const engine::spec::SchemaChange& change) {
        return std::ranges::find(allow, engine::spec::rule_id(change.rule)) != allow.end();
    });
}

engine::report::ReportSpec spec_entry(std::string_view id, std::string_view location) {
    return {.id = std::string(id), .location = std::string(location), .kind = "openapi"};
}

ExitCode contract_exit_code(cli::FailOn fail_on,
                            const std::vector<engine::spec::SchemaChange>& changes) {
    // Two changes, neither breaking, give the contract status under `any` and success under
    // `breaking`. Under a setting other than these two the changes are never looked at.
    const bool counted = fail_on == cli::FailOn::any ? !changes.empty()
                         : fail_on == cli::FailOn::breaking
                             ? std::ranges::any_of(changes, &engine::spec::SchemaChange::breaking)
                             : false;
    return counted ? ExitCode::contract : ExitCode::success;
}

}  // namespace quorvel::runner::contract
