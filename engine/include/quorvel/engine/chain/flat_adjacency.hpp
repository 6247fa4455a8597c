#pragma once
// The neighbours of each of a graph's dense positions (a chain's ids, once
// numbered), in two flat arrays in link order: a long chain costs no
// allocation per node or edge, and a walk reads neighbours in sequence.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quorvel::engine::chain {

class FlatAdjacency {
  public:
    using Position = std::uint32_t;
    using Link = std::pair<Position, Position>;  // from, to

    enum class Direction { forward, backward };

    FlatAdjacency() = default;
    // Every position below `positions`; backward lists each link under its
    // `to`, with its `from` as the neighbour.
    FlatAdjacency(std::size_t positions, std::span<const Link> links, Direction direction)
        : offsets_(positions + 1, 0), list_(links.size()) {
        const auto key = [&](const Link& link) {
            return direction == Direction::forward ? link.first : link.second;
        };
        for (const auto& link : links)
            ++offsets_[key(link) + 1];
        for (std::size_t p = 0; p < positions; ++p)
            offsets_[p + 1] += offsets_[p];
        std::vector<Position> fill(offsets_.begin(), offsets_.end() - 1);
        for (const auto& link : links)
            list_[fill[key(link)]++] = direction == Direction::forward ? link.second : link.first;
    }

    std::span<const Position> of(std::size_t position) const {
        return std::span(list_).subspan(offsets_[position],
                                        offsets_[position + 1] - offsets_[position]);
    }

  private:
    std::vector<Position> offsets_;  // position p's list is [offsets_[p], offsets_[p + 1])
    std::vector<Position> list_;
};

}  // namespace quorvel::engine::chain
