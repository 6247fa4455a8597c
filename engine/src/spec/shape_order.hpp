#pragma once
// The order both roads to contract shapes leave their lists in, which the
// diff's merge walks rely on.

#include <vector>

#include "quorvel/engine/spec/contract.hpp"

namespace quorvel::engine::spec {

// Sorted by path (stable), the first of equal paths kept.
void sort_unique(std::vector<FieldShape>& shapes);

// Sorted by label (stable).
void sort_operations(std::vector<SchemaOperation>& operations);

}  // namespace quorvel::engine::spec
