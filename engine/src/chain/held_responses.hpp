#pragma once
// The responses one chain run holds for its assert nodes. An assert node
// checks the nearest responses above it (walking edges backwards and
// stopping at each node that has one), so a request node's whole response
// is needed only while some assert node that can still run reaches it along
// such a walk. Past that point the response is trimmed, in place, to what
// the node's record shows (status, body, re-authentication note): the node
// still has a response, so later walks stop at it as they did before, and a
// long chain holds a few whole responses instead of all of them.
//
// A node can no longer run once its region has taken it (main and teardown
// regions run each node at most once), and a loop body's node once every
// loop whose body holds it can no longer run.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chain/chain_graph.hpp"
#include "quorvel/engine/chain/flat_adjacency.hpp"
#include "quorvel/engine/check/assertions.hpp"

namespace quorvel::engine::chain {

using LoopBodies = std::map<std::string_view, NodeIdSet, std::less<>>;

class HeldResponses {
  public:
    // Both must outlive this; the bodies are those of compute_bodies.
    void plan(const ChainIndex& index, const LoopBodies& bodies);

    // Node id to the response an assert node finds there.
    const ResponseTable& table() const { return table_; }

    // The request node's latest response (the node is the index's own),
    // which its record shares; the one it replaces is trimmed at once.
    void hold(const schema::ChainNode& node, std::shared_ptr<EngineResponse> response);

    // The node (the index's own) will not run again in this run.
    void finished(const schema::ChainNode& node);

    // The response's body as parsed so far, shared by the assert nodes that
    // check that response one after another.
    check::ParsedBody& parsed(const std::shared_ptr<const EngineResponse>& response);

    // Whole responses still held, for tests.
    std::size_t whole_count() const { return held_.size(); }

  private:
    using Position = FlatAdjacency::Position;  // a node's, or an id only edges name
    static constexpr Position kNoReader = UINT32_MAX;
    static constexpr Position kUntold = UINT32_MAX - 1;  // the walk was too long to tell

    struct Held {
        std::shared_ptr<EngineResponse> response;
        Position reader = kNoReader;  // the assert node it waits for
    };
    struct Waiter {
        Position node;
        std::uint32_t next;
    };

    enum Flag : std::uint8_t { is_assert = 1, is_loop = 2, has_response = 4, done = 8 };

    Position position(const schema::ChainNode& node) const;
    Position reader(Position from);
    void settle(Position node);
    void wait_on(Position reader, Position node);
    void trim(EngineResponse& response);

    const ChainIndex* index_ = nullptr;
    const LoopBodies* bodies_ = nullptr;
    ResponseTable table_;
    FlatAdjacency targets_;  // the graph by position
    std::vector<std::uint8_t> flags_;
    std::vector<std::uint32_t> loops_left_;  // body nodes: the loops that may still run them
    std::vector<std::uint32_t> seen_;        // the walk that last met each position
    std::uint32_t walk_ = 0;
    std::vector<Position> stack_;
    std::unordered_map<Position, Held> held_;  // nodes with their whole response
    // Nodes waiting for each reader, as lists through waiters_; stale
    // entries (the node waits elsewhere now) are skipped.
    std::vector<std::uint32_t> waiting_;
    std::vector<Waiter> waiters_;
    std::uint32_t free_waiter_ = UINT32_MAX;
    std::shared_ptr<const EngineResponse> parsed_response_;
    std::optional<check::ParsedBody> parsed_body_;
};

}  // namespace quorvel::engine::chain
