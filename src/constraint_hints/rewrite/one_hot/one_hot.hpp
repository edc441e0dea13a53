#pragma once
// The one-hot detector: whether a constraint says that a family of binary
// decision variables sums to exactly one, and which family.
#include <optional>

#include "constraint_hints/hints.hpp"

namespace tw {

// Saturates the constraint's term under the detector's rules (within their
// limits: 30 iterations, 10000 nodes, one second), searches every class for
// an equality of a sum over one index of a binary variable subscripted down
// to a scalar with 1, and describes the first match that reads back into
// model values. Never fails and keeps nothing between calls.
std::optional<OneHotParams> detect_one_hot(const PyConstraint& constraint);

}  // namespace tw
