#pragma once
// The chain's graph as the executor walks it: nodes by id and edges indexed
// by source and by target (built once per run, so no lookup scans all
// edges), loop bodies, the teardown set, reachability, and the choice of the
// response an assert node checks.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/chain/flat_adjacency.hpp"
#include "quorvel/schema/records/chain.hpp"

namespace quorvel::engine::chain {

// Views of the chain's own ids, which outlive every set of a run.
using NodeIdSet = std::set<std::string_view, std::less<>>;  // byte order

class ChainIndex {
  public:
    // The chain must outlive the index.
    explicit ChainIndex(const schema::Chain& chain);

    const schema::Chain& chain() const { return *chain_; }
    // The last node with the id, or null.
    const schema::ChainNode* node(std::string_view id) const;
    // Indices into chain().edges, in chain order.
    std::span<const std::uint32_t> outgoing(std::string_view source) const;
    std::span<const std::uint32_t> incoming(std::string_view target) const;
    // Whether some edge leaves the node from its "error" port.
    bool has_error_edge(std::string_view source) const;

    // Every id's dense position: the node ids in the order of their first
    // node, then the ids only edges name, in the order edges name them.
    std::size_t id_count() const { return nodes_by_position_.size(); }
    std::optional<std::uint32_t> position(std::string_view id) const;
    // The last node with the id at the position, or null.
    const schema::ChainNode* node_at(std::uint32_t position) const {
        return nodes_by_position_[position];
    }
    // The positions of an edge's source and target.
    FlatAdjacency::Link edge_ends(std::size_t edge) const { return edge_ends_[edge]; }

  private:
    // One entry an id, for nodes and for ids only edges name; its position
    // numbers its lists of edges.
    struct Entry {
        const schema::ChainNode* node = nullptr;
        std::uint32_t position = 0;
    };

    const Entry* entry(std::string_view id) const;

    const schema::Chain* chain_;
    std::unordered_map<std::string_view, Entry> entries_;  // keys view the chain's ids
    std::vector<const schema::ChainNode*> nodes_by_position_;
    std::vector<FlatAdjacency::Link> edge_ends_;  // by edge index
    FlatAdjacency outgoing_;                      // the edges leaving each position
    FlatAdjacency incoming_;                      // the edges reaching it
};

// Every id reachable from the starts along edges of any port, the starts
// included, never entering `stop`.
NodeIdSet reachable(const ChainIndex& index, std::span<const std::string_view> starts,
                    std::string_view stop);

// Loop node id to its body: reachable from its "body" edges but not from
// its "done" edges, the loop itself excluded.
std::map<std::string_view, NodeIdSet, std::less<>> compute_bodies(const ChainIndex& index);

// The nodes reachable from the nodes marked teardown, less the body nodes.
NodeIdSet teardown_region(const ChainIndex& index, const NodeIdSet& body_nodes);

// Keys view the chain's node ids.
using ResponseTable = std::unordered_map<std::string_view, std::shared_ptr<const EngineResponse>>;

struct UpstreamResponse {
    enum class Kind { none, one, ambiguous };
    Kind kind = Kind::none;
    std::shared_ptr<const EngineResponse> response;  // for one
    std::vector<std::string> node_ids;               // for ambiguous, in byte order
};

// The nearest responses above the assert node, walking edges backwards and
// stopping at each node that has a response.
UpstreamResponse upstream_response(const ChainIndex& index, std::string_view assert_id,
                                   const ResponseTable& responses);

}  // namespace quorvel::engine::chain
