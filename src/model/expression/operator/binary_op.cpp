/*
 * Emits a power or modulo as a detector term: the left operand, then the right, then the node.
 */
#include "model/expression/operator/binary_op.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw::ast {

// (** base exponent) or (% left right).
void add_into_expr(const BinaryOp& value, TermSteps& steps) {
  steps.visit(value.left());
  steps.visit(value.right());
  steps.node(value.kind() == BinaryOpKind::Pow ? TermKind::Pow : TermKind::Mod);
}

}  // namespace tw::ast
