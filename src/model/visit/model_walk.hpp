#pragma once
// The roots of constraints, penalty terms and problems in the fixed walk
// order: a constraint's left and right sides (as expressions, not as a
// comparison), then each forall entry's element and condition; a penalty
// term's expression, then its forall entries; a problem's objective, then
// its constraints and its penalty terms, each in byte-wise name order.
#include <vector>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/problem.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

using Roots = std::vector<const TreeRef*>;

void append_roots(Roots& out, const ForallList& forall);
void append_roots(Roots& out, const PyConstraint& constraint);
void append_roots(Roots& out, const PyCustomPenaltyTerm& term);
void append_roots(Roots& out, const PyProblem& problem);

template <class Model>
Roots roots_of(const Model& model) {
  Roots out;
  append_roots(out, model);
  return out;
}

}  // namespace tw
