/*
 * Appends the root trees of forall lists, constraints, penalty terms and problems to a Roots
 * vector as pointers into those objects, in walk order. A problem delegates to the constraint and
 * term versions, and those delegate to the forall version, so the pointers stay valid only while
 * the object lives.
 */
#include "model/visit/model_walk.hpp"

namespace tw {

void append_roots(Roots& out, const ForallList& forall) {
  for (const Forall& entry : forall.entries()) {
    out.push_back(&entry.element);
    // An entry without a condition adds only its element.
    if (entry.condition) out.push_back(&*entry.condition);
  }
}

void append_roots(Roots& out, const PyConstraint& constraint) {
  out.push_back(&constraint.left());
  out.push_back(&constraint.right());
  append_roots(out, constraint.forall());
}

void append_roots(Roots& out, const PyCustomPenaltyTerm& term) {
  out.push_back(&term.expression());
  append_roots(out, term.forall());
}

void append_roots(Roots& out, const PyProblem& problem) {
  out.push_back(&problem.objective());
  for (const auto& [name, c] : problem.constraints()) append_roots(out, c);
  for (const auto& [name, t] : problem.custom_penalty_terms()) append_roots(out, t);
}

}  // namespace tw
