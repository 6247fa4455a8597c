#pragma once
// What alias expansion may cost a reader. Both readers expand aliases by
// replaying the anchored node's events, so a small text could make them do
// unbounded work (nested or flat amplification) and a large one could build
// a tree many times its own size. Every jump counts, and so does every node
// and every byte of text replayed.

#include <cstddef>

#include "quorvel/schema/yaml/yaml_events.hpp"

namespace quorvel::schema::detail {

// Nodes and text bytes that expansion may add beyond one more copy of the
// document: ample for hand-written reuse, and some 25 MB of tree at most.
inline constexpr std::size_t kExpansionNodeAllowance = 250'000;
inline constexpr std::size_t kExpansionByteAllowance = std::size_t{16} << 20;

class AliasBudget {
  public:
    // A document of n events allows 100·n jumps and min(100·n, n + the node
    // allowance) replayed events; its text of b bytes (scalars and tags)
    // allows b + the byte allowance replayed bytes.
    explicit AliasBudget(const YamlDocument& doc);

    // Charges one jump to the node whose events begin at `index`; false once
    // over a limit, and from then on.
    bool charge(std::size_t index);

  private:
    const YamlDocument& doc_;
    std::size_t jump_limit_;
    std::size_t event_limit_;
    std::size_t byte_limit_;
    std::size_t jumps_ = 0;
    std::size_t events_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace quorvel::schema::detail
