#pragma once
// The named rewrite rules under which the one-hot detector saturates a
// constraint's term: constraint and comparison symmetry and moving of
// terms, the ring laws with units and zeros, reciprocals, sums and products
// over an index, powers, abs/ceil/floor, min and max, and Boolean algebra.
// Nineteen are guarded by a condition on a matched class's folded float or
// type hint.
#include <string_view>
#include <vector>

#include "constraint_hints/rewrite/analysis/term_analysis.hpp"
#include "egraph/runner.hpp"

namespace tw::ast {

using DetectorRewrite = egraph::Rewrite<DetectorTerm, TermAnalysis>;
using DetectorRunner = egraph::Runner<DetectorTerm, TermAnalysis>;

// A test of a class's folded float; a class that folds to no float (or to
// a constant of another kind) fails every test.
struct FloatTest {
  enum class Op : std::uint8_t {
    Equal,     // equal to `value` (false for NaN)
    AtLeast0,  // >= 0 (false for NaN)
    Above0,    // > 0 (false for NaN)
    NotZero,   // != 0 (true for NaN)
  };
  Op op;
  double value = 0;

  bool holds(double x) const noexcept;
};

// Builds the rules anew, in their fixed order. Cannot fail: the texts are
// fixed; a text that does not parse is a defect and aborts.
std::vector<DetectorRewrite> make_rules();
// The rules built once for the life of the process; rules hold no state, so
// every run may share them.
const std::vector<DetectorRewrite>& detector_rules();

}  // namespace tw::ast
