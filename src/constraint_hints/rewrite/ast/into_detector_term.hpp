#pragma once
// IntoDetectorTerm: model values into flat detector terms.
//
// Model trees can be very deep (chains built in loops), so the conversion
// is a small stack machine instead of a recursion: each model type says, in
// `add_into_expr` beside its own code, which steps make its term (the terms
// of other values, leaves, and nodes over the results just made), and
// `add_into_expr` of a TreeRef runs those steps with explicit stacks.
// Children are always appended before their parent, in the order the steps
// give, which fixes the node order of the flat term.
#include <cstddef>
#include <span>
#include <vector>

#include "constraint_hints/rewrite/ast/detector_term.hpp"
#include "model/expression/expression.hpp"

namespace tw {
class Placeholder;
class Element;
class Set;
class DecisionVar;
class Subscript;
class ArrayLength;
class UnaryOp;
class BinaryOp;
class CommutativeOp;
class ReductionOp;
class ComparisonOp;
class LogicalOp;
class PyConstraint;
}  // namespace tw

namespace tw::ast {

struct TermStep {
  enum class Op : std::uint8_t { Visit, Leaf, Node, NodeLastFirst, List };
  Op op;
  TermKind kind = TermKind::Nothing;
  std::uint32_t count = 0;
  const TreeRef* value = nullptr;
  DetectorTerm leaf;
};

// The steps of one model value, in the order they run.
class TermSteps {
 public:
  // The term of another model value (an expression or a condition).
  void visit(const TreeRef& value) { steps_.push_back(TermStep{TermStep::Op::Visit, {}, 0, &value, {}}); }
  void leaf(DetectorTerm leaf) { steps_.push_back(TermStep{TermStep::Op::Leaf, {}, 0, nullptr, std::move(leaf)}); }
  // A node of `kind` over the last fixed_arity(kind) results, in order.
  void node(TermKind kind) { steps_.push_back(TermStep{TermStep::Op::Node, kind, 0, nullptr, {}}); }
  // The same, but the earliest of those results becomes the last child: for
  // kinds whose last child is appended first.
  void node_last_first(TermKind kind) {
    steps_.push_back(TermStep{TermStep::Op::NodeLastFirst, kind, 0, nullptr, {}});
  }
  // A List over the last `n` results.
  void list(std::size_t n) {
    steps_.push_back(TermStep{TermStep::Op::List, {}, static_cast<std::uint32_t>(n), nullptr, {}});
  }
  // The terms of `values` in order, then a List over them.
  void list_of(std::span<const Expression> values) {
    for (const Expression& v : values) visit(v);
    list(values.size());
  }
  // Operands t0 .. tn joined into ((t0 op t1) op t2) ..., each operand's
  // nodes just before the node that joins it; one operand alone, without an
  // operator node; the unit leaf alone for none. `operand(i)` gives the i-th.
  template <class F>
  void from_assoc_terms(TermKind kind, std::size_t n, F&& operand, DetectorTerm unit) {
    if (n == 0) return leaf(std::move(unit));
    visit(operand(0));
    for (std::size_t i = 1; i < n; ++i) {
      visit(operand(i));
      node(kind);
    }
  }

  std::vector<TermStep>& steps() noexcept { return steps_; }

 private:
  std::vector<TermStep> steps_;
};

// Appends the term of an expression or condition; gives its node's id.
Id add_into_expr(const TreeRef& value, FlatTerm& term);

// The term of a constraint: (constraint kind left right), the sense's
// comparison kind as node 0, the sides as stored. The root is the last node.
FlatTerm into_detector_term(const PyConstraint& constraint);

// The steps of each model type; each is defined beside its type.
void add_into_expr(const Placeholder& value, TermSteps& steps);
void add_into_expr(const Element& value, TermSteps& steps);
void add_into_expr(const Set& value, TermSteps& steps);
void add_into_expr(const DecisionVar& value, TermSteps& steps);
void add_into_expr(const Subscript& value, TermSteps& steps);
void add_into_expr(const ArrayLength& value, TermSteps& steps);
void add_into_expr(const UnaryOp& value, TermSteps& steps);
void add_into_expr(const BinaryOp& value, TermSteps& steps);
void add_into_expr(const CommutativeOp& value, TermSteps& steps);
void add_into_expr(const ReductionOp& value, TermSteps& steps);
void add_into_expr(const ComparisonOp& value, TermSteps& steps);
void add_into_expr(const LogicalOp& value, TermSteps& steps);

}  // namespace tw::ast
