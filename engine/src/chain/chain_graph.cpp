/*
 * Indexes a chain's nodes and edges once, then answers the executor's questions about its shape.
 * ChainIndex gives each id a dense position and lists edge indices by source and by target.
 * reachable() walks those lists forward, and both the loop bodies and the teardown set are
 * differences of such walks; the body sets come first because teardown leaves them out.
 * upstream_response() walks backwards to find what an assert node checks. The index and the id
 * sets hold views and pointers into the chain, so it must stay alive and unchanged.
 */
#include "chain/chain_graph.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace quorvel::engine::chain {
// Nodes are placed before edges, so with nodes a and b and an edge a to c, the positions are a=0,
// b=1 and c=2, and c has a null node.
ChainIndex::ChainIndex(const schema::Chain& chain) : chain_(&chain) {
    entries_.reserve(chain.nodes.size());
    std::uint32_t count = 0;
    // A known id keeps its position; a new one takes the next number and a null node until one is
    // set.
    const auto place = [&](std::string_view id) -> Entry& {
        const auto [entry, fresh] = entries_.try_emplace(id);
        if (fresh) {
            entry->second.position = count++;
            nodes_by_position_.push_back(nullptr);
        }
        return entry->second;
    };
    nodes_by_position_.reserve(chain.nodes.size());
    for (const auto& node : chain.nodes) {
        Entry& entry = place(node.id);
        // A later node with the same id replaces the earlier one here but keeps its position.
        entry.node = &node;
        nodes_by_position_[entry.position] = &node;
    }
    // Each edge's index listed under its source and under its target.
    std::vector<FlatAdjacency::Link> leaving;
    std::vector<FlatAdjacency::Link> reaching;
    leaving.reserve(chain.edges.size());
    reaching.reserve(chain.edges.size());
    edge_ends_.reserve(chain.edges.size());
    for (std::size_t i = 0; i < chain.edges.size(); ++i) {
        const auto edge = static_cast<FlatAdjacency::Position>(i);
        const auto source = place(chain.edges[i].source).position;
        const auto target = place(chain.edges[i].target).position;
        edge_ends_.emplace_back(source, target);
        leaving.emplace_back(source, edge);
        reaching.emplace_back(target, edge);
    }
    // Built last because count is final only once the edges have placed their ids. The reaching
    // pairs already put the target first, so both lists are built forward.
    outgoing_ = FlatAdjacency(count, leaving, FlatAdjacency::Direction::forward);
    incoming_ = FlatAdjacency(count, reaching, FlatAdjacency::Direction::forward);
}

const ChainIndex::Entry* ChainIndex::entry(std::string_view id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::uint32_t> ChainIndex::position(std::string_view id) const {
    const Entry* found = entry(id);
    if (!found) return std::nullopt;
    return found->position;
}

const schema::ChainNode* ChainIndex::node(std::string_view id) const {
    const Entry* found = entry(id);
    return found ? found->node : nullptr;
}

// An id the chain does not name gives an empty span, so callers can loop without a check.
std::span<const std::uint32_t> ChainIndex::outgoing(std::string_view source) const {
    const Entry* found = entry(source);
    return found ? outgoing_.of(found->position) : std::span<const std::uint32_t>();
}

std::span<const std::uint32_t> ChainIndex::incoming(std::string_view target) const {
    const Entry* found = entry(target);
    return found ? incoming_.of(found->position) : std::span<const std::uint32_t>();
}

bool ChainIndex::has_error_edge(std::string_view source) const {
    for (const std::size_t e : outgoing(source)) {
        if (chain_->edges[e].source_handle == "error") return true;
    }
    return false;
}

// Walks with its own stack rather than recursion, so a long chain cannot exhaust the call stack.
NodeIdSet reachable(const ChainIndex& index, std::span<const std::string_view> starts,
                    std::string_view stop) {
    NodeIdSet result;
    std::vector<std::string_view> stack(starts.begin(), starts.end());
    while (!stack.empty()) {
        const std::string_view id = stack.back();
        stack.pop_back();
        // An id may be stacked several times before it is visited; this check drops the repeats
        // and ends cycles.
        if (id == stop || result.contains(id)) continue;
        for (const std::size_t e : index.outgoing(id)) {
            const std::string_view target = index.chain().edges[e].target;
            if (target != stop) stack.push_back(target);
        }
        result.insert(id);
    }
    return result;
}

// Say loop L has a body edge to A, A leads to B, B leads to C, and L's done edge leads to C. The
// body walk finds A, B and C, the done walk finds C, and the body is A and B. Both walks stop at
// L, so an edge back to it does not lead on through its other ports.
std::map<std::string_view, NodeIdSet, std::less<>> compute_bodies(const ChainIndex& index) {
    std::map<std::string_view, NodeIdSet, std::less<>> bodies;
    const auto& chain = index.chain();
    for (const auto& node : chain.nodes) {
        if (node.type != schema::ChainNodeKind::loop) continue;
        std::vector<std::string_view> body_starts;
        std::vector<std::string_view> done_starts;
        for (const std::size_t e : index.outgoing(node.id)) {
            const auto& edge = chain.edges[e];
            if (edge.source_handle == "body") body_starts.push_back(edge.target);
            if (edge.source_handle == "done") done_starts.push_back(edge.target);
        }
        NodeIdSet body = reachable(index, body_starts, node.id);
        for (const auto& id : reachable(index, done_starts, node.id))
            body.erase(id);
        body.erase(node.id);
        bodies[node.id] = std::move(body);
    }
    return bodies;
}

NodeIdSet teardown_region(const ChainIndex& index, const NodeIdSet& body_nodes) {
    std::vector<std::string_view> starts;
    for (const auto& node : index.chain().nodes) {
        if (node.region == schema::ChainRegion::teardown) starts.push_back(node.id);
    }
    if (starts.empty()) return {};
    NodeIdSet set = reachable(index, starts, "");
    // A node inside a loop body is left out even if it is marked teardown or lies below a node
    // that is.
    for (const auto& id : body_nodes)
        set.erase(id);
    return set;
}

UpstreamResponse upstream_response(const ChainIndex& index, std::string_view assert_id,
                                   const ResponseTable& responses) {
    const auto& edges = index.chain().edges;
    // The common shape, an assert node right below the one request it
    // checks, needs no walk.
    if (const auto direct = index.incoming(assert_id); direct.size() == 1) {
        const std::string& source = edges[direct.front()].source;
        // An assert node linked to itself is not its own upstream; the walk below keeps this rule
        // by starting with the id already visited.
        if (source != assert_id) {
            if (const auto found = responses.find(source); found != responses.end())
                return UpstreamResponse{UpstreamResponse::Kind::one, found->second, {}};
        }
    }
    std::unordered_set<std::string_view> visited{assert_id};
    std::deque<std::string_view> queue{assert_id};
    std::vector<std::string> found;
    while (!queue.empty()) {
        const std::string_view id = queue.front();
        queue.pop_front();
        for (const std::size_t e : index.incoming(id)) {
            const std::string_view source = edges[e].source;
            // A source reached along two paths is counted once, so a diamond above the assert node
            // is not ambiguous.
            if (!visited.insert(source).second) continue;
            // A node with a response is not queued, so nothing above it is considered: with login,
            // then user, then the assert, only user is found.
            if (responses.contains(source)) {
                found.emplace_back(source);
            } else {
                queue.push_back(source);
            }
        }
    }
    UpstreamResponse upstream;
    if (found.size() == 1) {
        upstream.kind = UpstreamResponse::Kind::one;
        upstream.response = responses.find(found.front())->second;
    } else if (found.size() > 1) {
        upstream.kind = UpstreamResponse::Kind::ambiguous;
        // Sorted so the list does not depend on the order of the edges.
        std::sort(found.begin(), found.end());
        upstream.node_ids = std::move(found);
    }
    return upstream;
}

}  // namespace quorvel::engine::chain
