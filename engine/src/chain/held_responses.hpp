#pragma once
// The responses one chain run holds for its assert nodes. An assert node
// checks the nearest responses above it (walking edges backwards and
// stopping at each node that has one), so a request node's whole response
// is needed only while some assert node that can still run reaches it along
// such a walk. Past that point the whole response is let go and its place in
// the table is taken by the part the node's record keeps (status, body,
// re-authentication note): the node still has a response, so later walks
// stop at it as they did before, and a long chain holds a few whole
// responses instead of all of them.
//
// A node can no longer run once its region has taken it (main and teardown
// regions run each node at most once), and a loop body's node once every
// loop whose body holds it can no longer run.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chain/chain_graph.hpp"
#include "quorvel/engine/check/assertions.hpp"

namespace quorvel::engine::chain {

using LoopBodies = std::map<std::string, NodeIdSet, std::less<>>;

class HeldResponses {
  public:
    // Both must outlive this; the bodies are those of compute_bodies.
    void plan(const ChainIndex& index, const LoopBodies& bodies);

    // Node id to the response an assert node finds there.
    const ResponseTable& table() const { return table_; }

    // The request node's latest response; answers the part its record keeps.
    std::shared_ptr<const EngineResponse> hold(std::string_view node_id,
                                               std::shared_ptr<const EngineResponse> whole);

    // The node will not run again in this run.
    void finished(std::string_view node_id);

    // The response's body as parsed so far, shared by the assert nodes that
    // check that response one after another.
    check::ParsedBody& parsed(const std::shared_ptr<const EngineResponse>& response);

    // Whole responses still held, for tests.
    std::size_t whole_count() const { return held_.size(); }

  private:
    struct Held {
        std::shared_ptr<const EngineResponse> reported;
        std::string_view blocker;  // the assert node it waits for; empty: kept to the end
    };

    // An assert node that can still run and may read the node's response;
    // none when no such node exists, empty when the walk was too long to
    // tell.
    std::optional<std::string_view> reader(std::string_view node_id) const;
    void settle(std::string_view node_id);

    const ChainIndex* index_ = nullptr;
    const LoopBodies* bodies_ = nullptr;
    ResponseTable table_;
    std::unordered_map<std::string_view, Held> held_;  // ids with their whole response
    std::unordered_map<std::string_view, std::vector<std::string_view>> waiting_;  // by blocker
    std::unordered_set<std::string_view> finished_;
    std::unordered_map<std::string_view, std::size_t>
        loops_left_;  // body node: loops that may run it
    std::shared_ptr<const EngineResponse> parsed_response_;
    std::optional<check::ParsedBody> parsed_body_;
};

}  // namespace quorvel::engine::chain
