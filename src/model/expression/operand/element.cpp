/*
 * Emits an element as detector term steps: its name as a string literal, its dimensionality as a
 * number, then its set, closed by an Element node.
 */
#include "model/expression/operand/element.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw::ast {

// (elem 'name' ndim set)
void add_into_expr(const Element& value, TermSteps& steps) {
  steps.leaf(DetectorTerm::string_lit(intern(value.name())));
  steps.leaf(DetectorTerm::number(static_cast<double>(value.ndim())));
  add_into_expr(value.belong_to(), steps);
  steps.node(TermKind::Element);
}

}  // namespace tw::ast
