/*
 * Finds the request behind each request node of a chain, refuses those that cannot give a single
 * response, and plans the rest. For a node, node_request_ref looks the request up, check_chainable
 * tests its protocol and, for gRPC, its method, and then the plan is made with the settings of the
 * node's collection. The first failure ends the whole resolution, and the plans made so far are
 * dropped. Nodes that name the same saved request share one plan.
 */
#include "quorvel/workspace/chain/request_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/engine/protocol/protocol_traits.hpp"

namespace quorvel::workspace::chain {
namespace {

std::string node_label(const schema::ChainNode& node, const schema::Request& request) {
    return fmt::format("chain node '{}' ({})", node.id, request.name);
}

}  // namespace

// The pointer leads into the node or the workspace and owns nothing, so both must outlive its use
// unchanged.
std::expected<const schema::Request*, WorkspaceError> node_request_ref(
    const Workspace& workspace, const schema::ChainNode& node) {
    if (!node.request) {
        return std::unexpected(WorkspaceError::message(
            fmt::format("chain node '{}' is a request node with no request reference", node.id)));
    }
    const auto& ref = *node.request;
    // An inline request wins even when the reference also names a collection and a request.
    if (ref.inline_) return &*ref.inline_;
    if (!ref.collection || !ref.name) {
        return std::unexpected(WorkspaceError::message(fmt::format(
            "chain node '{}' must reference a collection + request name (or be inline)", node.id)));
    }
    auto found = workspace.request(*ref.collection, *ref.name);
    if (found) return *found;
    WorkspaceError error = std::move(found.error());
    if (const auto* nf = std::get_if<WorkspaceError::NotFound>(&error.payload())) {
        const std::string referred = fmt::format("referenced by chain node '{}'", node.id);
        // An existing hint is kept in front: "try x" becomes "try x, referenced by chain node
        // 'n1'". The text must be built before the error is moved, because nf points into its
        // payload.
        std::string hint = nf->hint ? fmt::format("{}, {}", *nf->hint, referred) : referred;
        return std::unexpected(std::move(error).with_hint(std::move(hint)));
    }
    return std::unexpected(std::move(error));
}

std::expected<schema::Request, WorkspaceError> node_request(const Workspace& workspace,
                                                            const schema::ChainNode& node) {
    auto found = node_request_ref(workspace, node);
    if (!found) return std::unexpected(std::move(found.error()));
    // Copies the request, so the result no longer depends on the workspace or the node.
    return **found;
}

// Refuses a request only when it is known to stream. For gRPC, whatever keeps the method from
// being looked up, such as a missing proto path, a null describer, a failed description or an
// unknown service or method, lets the request pass.
std::expected<void, WorkspaceError> check_chainable(const Workspace& workspace,
                                                    const schema::ChainNode& node,
                                                    const schema::Request& request,
                                                    const ProtoDescriber* describer) {
    const auto traits = engine::protocol::protocol_traits(request.protocol);
    switch (traits.exchange) {
        case engine::protocol::Exchange::duplex:
            return std::unexpected(WorkspaceError::message(
                fmt::format("{}: a {} request has no single response and cannot be a chain step",
                            node_label(node, request), schema::name_of(request.protocol))));
        case engine::protocol::Exchange::stream:
            return std::unexpected(WorkspaceError::message(
                fmt::format("{}: a {} (streaming) request has no single response and "
                            "cannot be a chain step",
                            node_label(node, request), traits.label)));
        case engine::protocol::Exchange::single:
            break;
    }
    // A gRPC method may stream although the protocol does not.
    if (request.protocol != schema::Protocol::grpc) return {};
    if (!request.grpc || !request.grpc->proto_path || describer == nullptr) return {};
    std::filesystem::path proto{*request.grpc->proto_path};
    // Relative paths start at the workspace root, not the process's current directory:
    // protos/a.proto under /w is read as /w/protos/a.proto.
    if (proto.is_relative()) proto = workspace.root / proto;
    const auto services = describer->describe(proto);
    if (!services) return {};
    const auto& call = *request.grpc;
    auto service = std::find_if(services->begin(), services->end(),
                                [&](const ProtoService& s) { return s.full_name == call.service; });
    if (service == services->end()) return {};
    auto method = std::find_if(service->methods.begin(), service->methods.end(),
                               [&](const ProtoMethod& m) { return m.name == call.method; });
    if (method == service->methods.end()) return {};
    if (method->client_streaming || method->server_streaming) {
        return std::unexpected(WorkspaceError::message(
            fmt::format("{}: streaming gRPC method {}/{} cannot be a chain step",
                        node_label(node, request), call.service, call.method)));
    }
    return {};
}

std::expected<PlannedRequests, WorkspaceError> resolve_chain_requests_with(
    const Workspace& workspace, const schema::Chain& chain, const plan::PlanContext& context,
    const ProtoDescriber* describer) {
    PlannedRequests out;
    // A saved request plans the same way for every node that names it: the
    // plan depends only on the request and its collection.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const plan::PlannedRequest>>
        by_reference;
    for (const auto& node : chain.nodes) {
        if (node.type != schema::ChainNodeKind::request) continue;
        // Mirrors the order in node_request_ref: an inline request is not shared by name, even if
        // its reference carries one.
        const bool saved = node.request && !node.request->inline_ && node.request->collection &&
                           node.request->name;
        if (saved) {
            const auto known =
                by_reference.find(std::pair(*node.request->collection, *node.request->name));
            // A hit also skips the lookup and the chainable check. That holds because only
            // requests that passed both are stored, and the node affects nothing in them but the
            // error text.
            if (known != by_reference.end()) {
                out.insert_or_assign(node.id, known->second);
                continue;
            }
        }
        auto request = node_request_ref(workspace, node);
        if (!request) return std::unexpected(std::move(request.error()));
        if (auto ok = check_chainable(workspace, node, **request, describer); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // A fresh copy for each node keeps one collection's name and defaults from carrying over
        // to the next node.
        plan::PlanContext node_context = context;
        // An inline request that names a collection takes that collection's settings too, and an
        // unknown collection leaves the caller's context as it was.
        if (node.request && node.request->collection) {
            if (const auto* loaded = workspace.collection(*node.request->collection)) {
                node_context.collection_name = loaded->collection.name;
                // A collection without defaults keeps those the caller's context brought.
                if (loaded->collection.defaults) {
                    node_context.collection_defaults = loaded->collection.defaults;
                }
            }
        }
        auto planned = std::make_shared<const plan::PlannedRequest>(
            plan::plan_request(**request, node_context));
        // Must come before planned is moved into the result below, or the map would hold a null
        // plan.
        if (saved) {
            by_reference.emplace(std::pair(*node.request->collection, *node.request->name),
                                 planned);
        }
        // When two nodes have the same id, the later one's plan replaces the earlier one's.
        out.insert_or_assign(node.id, std::move(planned));
    }
    return out;
}

std::expected<PlannedRequests, WorkspaceError> resolve_chain_requests(
    const Workspace& workspace, const schema::Chain& chain, const ProtoDescriber* describer) {
    // With an empty context, the collection's name and defaults are the only settings added to a
    // plan.
    return resolve_chain_requests_with(workspace, chain, plan::PlanContext{}, describer);
}

}  // namespace quorvel::workspace::chain
