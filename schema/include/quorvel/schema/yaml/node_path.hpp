#pragma once
// Where a node sits in its document, as readers descend: rendered only
// when an error needs it, so reading never builds path strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::schema::detail {

// Readers share these; they live in a public header only because the
// reading templates need them.

class NodePath {
  public:
    void push_key(std::string_view key) { segs_.push_back({Seg::Kind::key, key, 0}); }
    void push_index(std::size_t index) { segs_.push_back({Seg::Kind::index, {}, index}); }
    // The value of a key that has no text (a sequence, mapping or alias key).
    void push_unnamed() { segs_.push_back({Seg::Kind::key, "?", 0}); }
    void pop() { segs_.pop_back(); }
    std::size_t depth() const { return segs_.size(); }

    // "." for the root; "a.b", "nodes[0].id", ".[2]" for a root-level list.
    std::string text(std::size_t depth) const;
    std::string text() const { return text(segs_.size()); }

  private:
    struct Seg {
        enum class Kind { key, index } kind;
        std::string_view key;
        std::size_t index;
    };
    std::vector<Seg> segs_;
};

}  // namespace quorvel::schema::detail
