/*
 * Builds the secrets table and the list of names behind it, both from the workspace's declared
 * secrets. The name list holds each name once, while the table has a row for each declaration, so
 * a name declared in two places shows twice with its own DECLARED BY.
 */
#include <fmt/format.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvel/runner/list/listing.hpp"
#include "quorvel/workspace/preflight/preflight.hpp"
#include "quorvel/workspace/secrets/env_secret_store.hpp"

namespace quorvel::runner {

std::vector<std::string> declared_reference_names(const workspace::Workspace& workspace) {
    std::vector<std::string> names;
    // Holds views into `declared`, which must stay unchanged while the loop runs.
    std::unordered_set<std::string_view> seen;
    const auto declared = workspace::preflight::declared_secrets(workspace);
    for (const auto& secret : declared) {
        // The first occurrence sets the order: A, B, A gives A, B.
        if (seen.insert(secret.name).second) names.push_back(secret.name);
    }
    return names;
}

std::string render_secrets(const workspace::Workspace& workspace,
                           const workspace::secrets::SecretStore& store) {
    std::string out = "REFERENCE\tENV VAR\tAVAILABLE\tDECLARED BY\n";
    const auto declared = workspace::preflight::declared_secrets(workspace);
    if (declared.empty()) return out + "(this workspace declares no secret references)\n";
    for (const auto& secret : declared) {
        // Only whether there is a value; the value itself is dropped here.
        const bool available = store.get(secret.name).has_value();
        out += fmt::format("{}\t{}\t{}\t{}\n", row_field(secret.name),
                           row_field(workspace::secrets::env_var_name(secret.name)),
                           available ? "yes" : "no", row_field(secret.declared_by));
    }
    return out;
}

}  // namespace quorvel::runner
