/*
 * Renders one listing of the workspace as text, a line per item with tab-separated fields. The
 * entry point at the end picks a builder by the requested kind, and each builder walks the
 * workspace in its stored order without changing it. Two of them end with a footer, one only when
 * it has something to explain. An empty workspace is not an error: the result is then an empty
 * string or the footer alone.
 */
#include <fmt/format.h>

#include "quorvel/engine/protocol/protocol_traits.hpp"
#include "quorvel/runner/list/listing.hpp"
#include "quorvel/workspace/chain/chain_validation.hpp"

namespace quorvel::runner {
namespace {

// Both footers begin with a line end, which puts a blank line between them and the rows.
constexpr std::string_view kInputsFooter =
    "\n* required. Precedence: --var beats a --data column beats the default.\n";
constexpr std::string_view kEnvironmentsFooter =
    "\nOnly environments declared in a collection file are visible to the CLI — the desktop's "
    "per-project environments live in a machine-local store that is not committed.\n";

// "id*, page=1", or "(none)".
std::string inputs_text(const std::vector<workspace::chain::ChainInput>& inputs) {
    if (inputs.empty()) return "(none)";
    std::string out;
    for (const auto& input : inputs) {
        if (!out.empty()) out += ", ";
        out += input.var;
        if (input.required) out += '*';
        // The test is for a default being present, not for its text, so an empty default still
        // shows as "page=". A required input that has a default carries both marks: "page*=1".
        if (input.default_) out += "=" + *input.default_;
    }
    return out;
}

std::string collections(const workspace::Workspace& ws) {
    std::string out;
    for (const auto& c : ws.collections) {
        out += fmt::format("{}\t{} request(s)\t{}\n", row_field(c.key),
                           c.collection.requests.size(), row_field(c.collection.name));
    }
    return out;
}

std::string chains(const workspace::Workspace& ws) {
    std::string out;
    bool any_inputs = false;
    for (const auto& chain : ws.chains) {
        const auto inputs = workspace::chain::chain_inputs(chain);
        // Once one chain has inputs this stays true, so the footer explaining the star and the
        // precedence is added once, after the last row, and left out when no chain takes inputs.
        any_inputs = any_inputs || !inputs.empty();
        out += fmt::format("{}\t{} node(s)\tinputs: {}\n", row_field(chain.name),
                           chain.nodes.size(), row_field(inputs_text(inputs)));
    }
    if (any_inputs) out += kInputsFooter;
    return out;
}

std::string requests(const workspace::Workspace& ws) {
    std::string out;
    for (const auto& c : ws.collections) {
        // A collection without requests adds no row here, while the collections listing still
        // shows it with "0 request(s)".
        for (const auto& request : c.collection.requests) {
            out += fmt::format("{}\t{}\t{} {}\n", row_field(c.key), row_field(request.name),
                               engine::protocol::display_name(request.protocol),
                               row_field(request.url));
        }
    }
    return out;
}

std::string providers(const workspace::Workspace& ws) {
    std::string out;
    for (const auto& provider : ws.api_providers) {
        // Null when the provider has no overlay record, which is shown as 0 overlays.
        const auto* overlays = ws.overlays_for(provider.id);
        out += fmt::format("{}\t{}\t{}\t{} overlay(s)\n", row_field(provider.id),
                           row_field(provider.name), row_field(provider.url),
                           overlays ? overlays->overlays.size() : 0);
    }
    return out;
}

std::string environments(const workspace::Workspace& ws) {
    std::string out;
    for (const auto& [key, environment] : ws.environments()) {
        out += fmt::format("{}\t{}\t{} variable(s)\n", row_field(environment->name), row_field(key),
                           environment->variables.size());
    }
    // Added even when there are no rows, so an empty listing still tells the reader where
    // environments have to be declared.
    out += kEnvironmentsFooter;
    return out;
}

std::string senders(const workspace::Workspace& ws) {
    std::string out;
    for (const auto& provider : ws.auth_providers) {
        for (const auto& sender : provider.senders) {
            // A copy, because the tenant is appended to it: label "Ops" with tenant "t1" becomes
            // "Ops (t1)", and an empty tenant adds no brackets.
            std::string label = sender.label;
            if (!sender.tenant.empty()) label += " (" + sender.tenant + ")";
            out += fmt::format("{}\t{}\t{}\n", row_field(sender.id), row_field(provider.name),
                               row_field(label));
        }
    }
    return out;
}

}  // namespace

std::string render_listing(const workspace::Workspace& workspace, cli::LsCommand listing) {
    // Each case returns, so the empty string after the switch is reached only by a value that none
    // of the cases names. A new kind of listing needs its own case here, or it prints nothing.
    switch (listing) {
        case cli::LsCommand::collections:
            return collections(workspace);
        case cli::LsCommand::chains:
            return chains(workspace);
        case cli::LsCommand::requests:
            return requests(workspace);
        case cli::LsCommand::providers:
            return providers(workspace);
        case cli::LsCommand::environments:
            return environments(workspace);
        case cli::LsCommand::senders:
            return senders(workspace);
    }
    return {};
}

}  // namespace quorvel::runner
