/*
 * Writes the first `depth` segments of a path as text, which must not be more than the path holds.
 */
#include "quorvel/schema/yaml/node_path.hpp"

namespace quorvel::schema::detail {

std::string NodePath::text(std::size_t depth) const {
    if (depth == 0) return ".";
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) {
        const Seg& s = segs_[i];
        if (s.kind == Seg::Kind::index) {
            // Only a leading index gets a dot: 0 then `a` reads `.[0].a`.
            if (i == 0) out = ".";
            out += '[';
            out += std::to_string(s.index);
            out += ']';
        } else {
            if (i != 0) out += '.';
            out += s.key;
        }
    }
    return out;
}

}  // namespace quorvel::schema::detail
