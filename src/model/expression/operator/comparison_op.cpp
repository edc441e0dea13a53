/*
 * Converts comparison kinds to and from their bracketed text through one table. It also emits a
 * comparison into detector terms: the kind as a leaf, then both operands, then the node that joins
 * them.
 */
#include "model/expression/operator/comparison_op.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operand/data_type.hpp"

namespace tw {

namespace {
// Indexed by the ComparisonOpKind value, so the order must follow the enum.
constexpr const char* kTexts[] = {"[=]", "[!=]", "[<]", "[<=]", "[>]", "[>=]"};
}  // namespace

const char* comparison_kind_text(ComparisonOpKind kind) noexcept { return kTexts[static_cast<int>(kind)]; }

Result<ComparisonOpKind> comparison_kind_from_str(std::string_view text) {
  // A linear scan for an exact match: "[<=]" stops at index 3, which is LessThanEqual.
  for (int k = 0; k < 6; ++k)
    if (text == kTexts[k]) return static_cast<ComparisonOpKind>(k);
  return Error::value("Could not parse: " + debug_quoted(text) + "; expected: " +
                      debug_quoted("[=], [!=], [<], [<=], [>], [>=]"));
}

}  // namespace tw

namespace tw::ast {

// (cmp kind left right)
void add_into_expr(const ComparisonOp& value, TermSteps& steps) {
  steps.leaf(DetectorTerm::comparison_kind(value.kind()));
  steps.visit(value.left());
  steps.visit(value.right());
  steps.node(TermKind::ComparisonExpr);
}

}  // namespace tw::ast
