#include "chain/held_responses.hpp"

namespace quorvel::engine::chain {
namespace {

// Nodes one reader walk visits before it gives up and keeps the response to
// the end: the walk runs again each time its reader finishes, so it must stay
// short whatever the graph's shape.
constexpr std::size_t kWalkLimit = 256;

std::shared_ptr<const EngineResponse> reported_part(const EngineResponse& whole) {
    auto part = std::make_shared<EngineResponse>();
    part->status = whole.status;
    part->body = whole.body;
    part->reauth = whole.reauth;
    return part;
}

}  // namespace

void HeldResponses::plan(const ChainIndex& index, const LoopBodies& bodies) {
    index_ = &index;
    bodies_ = &bodies;
    for (const auto& [loop, body] : bodies) {
        for (const auto& id : body)
            ++loops_left_[id];
    }
}

std::shared_ptr<const EngineResponse> HeldResponses::hold(
    std::string_view node_id, std::shared_ptr<const EngineResponse> whole) {
    auto reported = reported_part(*whole);
    if (const auto found = table_.find(node_id); found != table_.end()) {
        found->second = std::move(whole);
    } else {
        table_.emplace(std::string(node_id), std::move(whole));
    }
    const schema::ChainNode* node = index_->node(node_id);
    if (!node) return reported;  // not tracked: held whole to the end
    // A node run again keeps the reader it waited for, so it waits in one list.
    const auto held = held_.try_emplace(node->id).first;
    held->second.reported = reported;
    settle(node->id);
    return reported;
}

void HeldResponses::finished(std::string_view node_id) {
    const schema::ChainNode* node = index_->node(node_id);
    if (!node || !finished_.insert(node->id).second) return;
    if (node->type == schema::ChainNodeKind::loop) {
        if (const auto body = bodies_->find(node->id); body != bodies_->end()) {
            for (const auto& member : body->second) {
                if (--loops_left_[member] == 0) finished(member);
            }
        }
    }
    auto waiting = waiting_.extract(node->id);
    if (waiting.empty()) return;
    for (const std::string_view id : waiting.mapped()) {
        const auto held = held_.find(id);
        if (held != held_.end() && held->second.blocker == node->id) settle(id);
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

std::optional<std::string_view> HeldResponses::reader(std::string_view node_id) const {
    const auto& edges = index_->chain().edges;
    std::vector<std::string_view> stack{node_id};
    std::unordered_set<std::string_view> seen{node_id};
    while (!stack.empty()) {
        const std::string_view at = stack.back();
        stack.pop_back();
        for (const std::size_t e : index_->outgoing(at)) {
            const std::string_view next = edges[e].target;
            if (!seen.insert(next).second) continue;
            if (seen.size() > kWalkLimit) return std::string_view{};
            // A node with a response of its own ends every walk that meets it.
            if (table_.contains(next)) continue;
            const schema::ChainNode* node = index_->node(next);
            if (node && node->type == schema::ChainNodeKind::assert_ &&
                !finished_.contains(node->id)) {
                return std::string_view(node->id);
            }
            stack.push_back(next);
        }
    }
    return std::nullopt;
}

void HeldResponses::settle(std::string_view node_id) {
    const auto held = held_.find(node_id);
    const auto blocker = reader(node_id);
    if (blocker) {
        const bool moved = held->second.blocker != *blocker;
        held->second.blocker = *blocker;
        if (moved && !blocker->empty()) waiting_[*blocker].push_back(held->first);
        return;
    }
    const auto entry = table_.find(node_id);
    if (parsed_response_ == entry->second) {
        parsed_body_.reset();
        parsed_response_.reset();
    }
    entry->second = std::move(held->second.reported);
    held_.erase(held);
}

}  // namespace quorvel::engine::chain
