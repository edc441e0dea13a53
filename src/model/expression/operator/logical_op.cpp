#include "model/expression/operator/logical_op.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw::ast {

// Left-nested &&, || or ^ nodes over the terms; no terms is true for And,
// false for Or and Xor.
void add_into_expr(const LogicalOp& value, TermSteps& steps) {
  static constexpr TermKind kKinds[] = {TermKind::And, TermKind::Or, TermKind::Xor};
  const auto& terms = value.terms();
  steps.from_assoc_terms(
      kKinds[static_cast<int>(value.kind())], terms.size(),
      [&](std::size_t i) -> const TreeRef& { return terms[i]; },
      DetectorTerm::boolean(value.kind() == LogicalOpKind::And));
}

}  // namespace tw::ast
