#pragma once
// Turning a chain's request nodes into planned requests: each node's request
// is found (inline, or by collection and name), tested for use as one chain
// step (a step must produce one response), and planned.

#include <expected>
#include <map>
#include <memory>
#include <string>

#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/chain/proto_describer.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/core/workspace_error.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"

namespace quorvel::workspace::chain {

// By node id. Nodes that name the same saved request share one plan, so a
// long chain holds each distinct request once.
using PlannedRequests = std::map<std::string, std::shared_ptr<const plan::PlannedRequest>>;

// A copy of the node's request: the inline one, else the saved one its
// collection and name find. A not-found error's hint says which node referred.
[[nodiscard]] std::expected<schema::Request, WorkspaceError> node_request(
    const Workspace& workspace, const schema::ChainNode& node);
// The same request where it is kept (the node's inline one or the
// workspace's), for readers that need no copy.
[[nodiscard]] std::expected<const schema::Request*, WorkspaceError> node_request_ref(
    const Workspace& workspace, const schema::ChainNode& node);

// Refuses (WorkspaceError::Message, beginning "chain node '{id}' ({name})")
// WebSocket and LangGraph requests and gRPC methods that stream either way.
// A relative `protoPath` is described from the workspace root; without a
// describer, or when describing fails, a gRPC request is accepted.
[[nodiscard]] std::expected<void, WorkspaceError> check_chainable(
    const Workspace& workspace, const schema::ChainNode& node, const schema::Request& request,
    const ProtoDescriber* describer = nullptr);

// Every request node (node order) resolved, checked and planned; the first
// failure is returned and nothing else. A node naming a known collection is
// planned with that collection's name and defaults.
[[nodiscard]] std::expected<PlannedRequests, WorkspaceError> resolve_chain_requests_with(
    const Workspace& workspace, const schema::Chain& chain, const plan::PlanContext& context,
    const ProtoDescriber* describer = nullptr);

// The same with an empty planning context.
[[nodiscard]] std::expected<PlannedRequests, WorkspaceError> resolve_chain_requests(
    const Workspace& workspace, const schema::Chain& chain,
    const ProtoDescriber* describer = nullptr);

}  // namespace quorvel::workspace::chain
