#include "model/expression/operator/unary_op.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw::ast {

// (abs x), (ceil x), (floor x), (ln x), (log10 x) or (log2 x), by kind.
void add_into_expr(const UnaryOp& value, TermSteps& steps) {
  static constexpr TermKind kKinds[] = {TermKind::Abs, TermKind::Ceil,  TermKind::Floor,
                                        TermKind::Ln,  TermKind::Log10, TermKind::Log2};
  steps.visit(value.operand());
  steps.node(kKinds[static_cast<int>(value.kind())]);
}

}  // namespace tw::ast
