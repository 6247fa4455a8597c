#include "chain/held_responses.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace quorvel::engine::chain {
namespace {

// Nodes one reader walk meets before it gives up and keeps the response to
// the end: the walk runs again each time its reader finishes, so it must stay
// short whatever the graph's shape.
constexpr std::size_t kWalkLimit = 256;
constexpr std::uint32_t kEnd = UINT32_MAX;

}  // namespace

HeldResponses::Position HeldResponses::position(const schema::ChainNode& node) const {
    return static_cast<Position>(&node - index_->chain().nodes.data());
}

void HeldResponses::plan(const ChainIndex& index, const LoopBodies& bodies) {
    index_ = &index;
    bodies_ = &bodies;
    const auto& chain = index.chain();
    // Every id gets a position: a node's own (the last node of an id, as the
    // index answers), then the ids that only edges name, which walks cross,
    // in the index's order of them.
    std::vector<Position> at_index(index.id_count());
    auto count = static_cast<Position>(chain.nodes.size());
    for (std::uint32_t p = 0; p < at_index.size(); ++p) {
        const schema::ChainNode* node = index.node_at(p);
        at_index[p] = node ? position(*node) : count++;
    }
    std::vector<FlatAdjacency::Link> links;
    links.reserve(chain.edges.size());
    for (std::size_t e = 0; e < chain.edges.size(); ++e) {
        const auto [source, target] = index.edge_ends(e);
        links.emplace_back(at_index[source], at_index[target]);
    }
    targets_ = FlatAdjacency(count, links, FlatAdjacency::Direction::forward);

    table_.reserve(chain.nodes.size());
    flags_.assign(count, 0);
    for (const auto& node : chain.nodes) {
        if (node.type == schema::ChainNodeKind::assert_) flags_[position(node)] |= is_assert;
        if (node.type == schema::ChainNodeKind::loop) flags_[position(node)] |= is_loop;
    }
    if (!bodies.empty()) {
        loops_left_.assign(count, 0);
        for (const auto& [loop, body] : bodies) {
            for (const auto& id : body) {
                if (const auto found = index.position(id)) ++loops_left_[at_index[*found]];
            }
        }
    }
    seen_.assign(count, 0);
    waiting_.assign(count, kEnd);
}

void HeldResponses::hold(const schema::ChainNode& node, std::shared_ptr<EngineResponse> response) {
    table_.insert_or_assign(node.id, response);
    const Position at = position(node);
    flags_[at] |= has_response;
    // A node run again keeps the reader it waited for, so it waits in one
    // list; the response it had is out of every walk's reach now.
    Held& held = held_[at];
    if (held.response) trim(*held.response);
    held.response = std::move(response);
    settle(at);
}

void HeldResponses::finished(const schema::ChainNode& node) {
    const Position at = position(node);
    if (flags_[at] & done) return;
    flags_[at] |= done;
    if ((flags_[at] & is_loop) && !loops_left_.empty()) {
        if (const auto body = bodies_->find(node.id); body != bodies_->end()) {
            for (const auto& id : body->second) {
                const schema::ChainNode* member = index_->node(id);
                if (member && --loops_left_[position(*member)] == 0) finished(*member);
            }
        }
    }
    for (std::uint32_t slot = std::exchange(waiting_[at], kEnd); slot != kEnd;) {
        const Waiter waiter = waiters_[slot];
        waiters_[slot].next = free_waiter_;
        free_waiter_ = slot;
        slot = waiter.next;
        const auto held = held_.find(waiter.node);
        if (held != held_.end() && held->second.reader == at) settle(waiter.node);
    }
}

check::ParsedBody& HeldResponses::parsed(const std::shared_ptr<const EngineResponse>& response) {
    if (parsed_response_ != response) {
        parsed_body_.reset();  // it points into the response it replaces
        parsed_response_ = response;
        parsed_body_.emplace(response.get());
    }
    return *parsed_body_;
}

HeldResponses::Position HeldResponses::reader(Position from) {
    if (++walk_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        walk_ = 1;
    }
    stack_.clear();
    stack_.push_back(from);
    seen_[from] = walk_;
    std::size_t met = 1;
    while (!stack_.empty()) {
        const Position at = stack_.back();
        stack_.pop_back();
        for (const Position next : targets_.of(at)) {
            if (seen_[next] == walk_) continue;
            seen_[next] = walk_;
            if (++met > kWalkLimit) return kUntold;
            const std::uint8_t flags = flags_[next];
            // A node with a response of its own ends every walk that meets it.
            if (flags & has_response) continue;
            if ((flags & is_assert) && !(flags & done)) return next;
            stack_.push_back(next);
        }
    }
    return kNoReader;
}

void HeldResponses::settle(Position node) {
    const auto held = held_.find(node);
    if (held == held_.end()) return;
    const Position found = reader(node);
    if (found != kNoReader) {
        if (found != held->second.reader) {
            held->second.reader = found;
            if (found != kUntold) wait_on(found, node);
        }
        return;
    }
    trim(*held->second.response);
    held_.erase(held);
}

void HeldResponses::trim(EngineResponse& response) {
    if (parsed_response_.get() == &response) {
        parsed_body_.reset();
        parsed_response_.reset();
    }
    EngineResponse kept;
    kept.status = response.status;
    kept.body = std::move(response.body);
    kept.reauth = std::move(response.reauth);
    response = std::move(kept);
}

void HeldResponses::wait_on(Position reader, Position node) {
    const Waiter waiter{node, waiting_[reader]};
    std::uint32_t slot = free_waiter_;
    if (slot != kEnd) {
        free_waiter_ = waiters_[slot].next;
        waiters_[slot] = waiter;
    } else {
        slot = static_cast<std::uint32_t>(waiters_.size());
        waiters_.push_back(waiter);
    }
    waiting_[reader] = slot;
}

}  // namespace quorvel::engine::chain
