#pragma once
// The polynomial degree of an expression in its decision variables, read
// from the tree alone, without instance data.
#include "model/expression/expression.hpp"

namespace tw {

struct DegreeClass {
  // The largest degree of any node classified, not only the root's;
  // negative infinity when nothing set one. Degrees are floats because a
  // power may have a fractional literal exponent.
  double max_degree;
  // Some degree depends on instance data: a power whose exponent is not a
  // literal, or a product over an index whose range has bounds that are not
  // both literals (or that ranges over no range at all).
  bool dynamic;
};

// One pass over the tree, iterative. Never fails.
DegreeClass classify_degree(const Expression& expression);

// The predicates answer false for an expression of dynamic degree.
inline bool is_linear(const DegreeClass& d) noexcept { return !d.dynamic && d.max_degree == 1.0; }
inline bool is_quadratic(const DegreeClass& d) noexcept { return !d.dynamic && d.max_degree == 2.0; }
inline bool is_higher_order(const DegreeClass& d) noexcept { return !d.dynamic && d.max_degree > 2.0; }

}  // namespace tw
