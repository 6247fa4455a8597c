#include "quorvel/schema/yaml/alias_budget.hpp"

#include <algorithm>

namespace quorvel::schema::detail {
namespace {

// The bytes a node built from the event holds of its own: its text and tag.
std::size_t text_bytes(const YamlEvent& e) {
    return e.text().size() + (e.has_tag ? e.tag().size() : 0);
}

}  // namespace

AliasBudget::AliasBudget(const YamlDocument& doc)
    : doc_(doc),
      jump_limit_(doc.events.size() * 100),
      event_limit_(std::min(doc.events.size() * 100, doc.events.size() + kExpansionNodeAllowance)),
      byte_limit_(kExpansionByteAllowance) {
    for (const auto& e : doc.events)
        byte_limit_ += text_bytes(e);
}

bool AliasBudget::charge(std::size_t index) {
    ++jumps_;
    const std::size_t end = std::min(doc_.node_end(index), doc_.events.size());
    events_ += end - index;
    if (jumps_ > jump_limit_ || events_ > event_limit_) return false;
    // The scan stops at the limit, and what it scans was charged as events,
    // so the budget bounds its own work too.
    for (std::size_t i = index; i < end && bytes_ <= byte_limit_; ++i)
        bytes_ += text_bytes(doc_.events[i]);
    return bytes_ <= byte_limit_;
}

}  // namespace quorvel::schema::detail
