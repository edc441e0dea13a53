#pragma once
// Arithmetic on QELD functions: addition and multiplication over the four
// forms, the conversions between forms, and the canonical orders that make a
// result deterministic.
//
// Results are exact to the last bit and to the last omission, since they are
// written to the wire as they are: which terms a step prunes, the order in
// which values of one key are summed, and whether a quadratic's linear part
// is present all show in the bytes. So every step keeps its own pruning
// points even where two steps look alike: linear and polynomial additions
// prune every entry of both operands, a quadratic addition prunes only the
// entries the right operand touches, products are summed unpruned and pruned
// once, conversions to a polynomial prune. Forms are never demoted: a linear
// function without terms stays linear.
//
// To fold many additions into one value (a sum over an index), use
// FunctionSum (function_sum.hpp): add() here costs the size of both operands.
#include <cstdint>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "qeld/v1/messages.hpp"

namespace qeld::v1 {

// 2**-52: a coefficient whose magnitude is at most this right after an
// addition is removed with its key; NaN is never removed.
inline constexpr double kPruneEpsilon = 2.220446049250313e-16;

inline bool is_pruned(double v) noexcept { return v <= kPruneEpsilon && v >= -kPruneEpsilon; }

// The key of a monomial in products and conversions: ids sorted ascending,
// repeats kept.
using SortedIds = std::vector<std::uint64_t>;

// Order of monomials built by a product or a conversion: longer lists first,
// then element by element ascending; the constant term comes last.
bool sorted_ids_before(const SortedIds& a, const SortedIds& b) noexcept;

// Both operands are consumed. An unset operand fails with "Empty Function";
// a quadratic whose lists differ in length fails as an internal error.
tw::Result<Function> add(Function a, Function b);
tw::Result<Function> mul(Function a, Function b);

// The form-level operations that add and mul dispatch to.
Linear add_linear(Linear a, Linear b);
Quadratic mul_linear(const Linear& a, const Linear& b);
tw::Result<Quadratic> add_quadratic(Quadratic a, Quadratic b);
tw::Result<Polynomial> mul_quadratic(const Quadratic& a, const Quadratic& b);
Polynomial add_polynomial(Polynomial a, Polynomial b);
Polynomial mul_polynomial(const Polynomial& a, const Polynomial& b);

// Multiplication by a constant, in place. By 0.0 the function becomes the
// empty value of its form (a quadratic keeps a present, empty linear part);
// otherwise every coefficient is scaled, nothing pruned, nothing reordered.
void scale(Linear& f, double c);
void scale(Quadratic& f, double c);
void scale(Polynomial& f, double c);

// Conversions.
Polynomial polynomial_from_linear(const Linear& f);
tw::Result<Polynomial> polynomial_from_quadratic(const Quadratic& f);
// Pairs become (smaller, larger); values of one pair are summed in arrival
// order without pruning; entries ascend by row, then column; no linear part.
Quadratic quadratic_from_pairs(std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, double>> pairs);
// Values of one key are summed in arrival order with pruning; monomials in
// sorted_ids_before order.
Polynomial polynomial_from_pairs(std::vector<std::pair<SortedIds, double>> pairs);
// One item per entry ([smaller, larger], value), then, when the linear part is
// present, one per linear term ([id], coefficient) and last ([], constant).
tw::Result<std::vector<std::pair<SortedIds, double>>> expand_quadratic(const Quadratic& f);

}  // namespace qeld::v1
