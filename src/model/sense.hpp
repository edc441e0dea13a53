#pragma once
// The optimisation sense of a problem and the relation of a constraint.
#include <cstdint>

namespace tw {

enum class ProblemSense : std::uint8_t { Minimize = 0, Maximize = 1 };

enum class ConstraintSense : std::uint8_t { Equal = 0, LessThanEq = 1, GreaterThanEq = 2 };

}  // namespace tw
