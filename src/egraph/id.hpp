#pragma once
// The id of an e-class, and of a node inside a flat term (its position).
#include <cstdint>
#include <limits>

namespace tw::egraph {

using Id = std::uint32_t;

// Marks a pattern variable that a partial match has not bound yet.
inline constexpr Id kNoId = std::numeric_limits<Id>::max();

}  // namespace tw::egraph
