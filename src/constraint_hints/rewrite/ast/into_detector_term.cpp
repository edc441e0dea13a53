/*
 * Flattens a model expression tree into a flat term without recursion. steps_of turns one tree
 * node into a short list of steps (visit a subtree, add a leaf, or build a node from the latest
 * results), and add_into_expr runs those steps from an explicit stack, keeping the ids of finished
 * subterms on a results stack until their parent takes them.
 */
#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include <algorithm>
#include <utility>

#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"

namespace tw::ast {

namespace {

void steps_of(const TreeRef& value, TermSteps& steps) {
  switch (value.code()) {
    // A number literal becomes a Float leaf directly; every other kind is handed to its own
    // add_into_expr overload, which records its steps.
    case NodeCode::NumberLit:
      return steps.leaf(DetectorTerm::number(value.number().to_double()));
    case NodeCode::Placeholder:
      return add_into_expr(value.as<Placeholder>(), steps);
    case NodeCode::Element:
      return add_into_expr(value.as<Element>(), steps);
    case NodeCode::DecisionVar:
      return add_into_expr(value.as<DecisionVar>(), steps);
    case NodeCode::Subscript:
      return add_into_expr(value.as<Subscript>(), steps);
    case NodeCode::ArrayLength:
      return add_into_expr(value.as<ArrayLength>(), steps);
    case NodeCode::UnaryOp:
      return add_into_expr(value.as<UnaryOp>(), steps);
    case NodeCode::BinaryOp:
      return add_into_expr(value.as<BinaryOp>(), steps);
    case NodeCode::CommutativeOp:
      return add_into_expr(value.as<CommutativeOp>(), steps);
    case NodeCode::ReductionOp:
      return add_into_expr(value.as<ReductionOp>(), steps);
    case NodeCode::ComparisonOp:
      return add_into_expr(value.as<ComparisonOp>(), steps);
    case NodeCode::LogicalOp:
      return add_into_expr(value.as<LogicalOp>(), steps);
  }
}

}  // namespace

Id add_into_expr(const TreeRef& value, FlatTerm& term) {
  std::vector<TermStep> work;  // run from the back
  std::vector<Id> results;
  TermSteps local;
  work.push_back(TermStep{TermStep::Op::Visit, {}, 0, &value, {}});
  while (!work.empty()) {
    TermStep step = std::move(work.back());
    work.pop_back();
    switch (step.op) {
      case TermStep::Op::Visit:
        local.steps().clear();
        steps_of(*step.value, local);
        // Steps are pushed reversed because work runs from the back, so the first step steps_of
        // recorded runs first; local is reused across visits and cleared each time.
        std::move(local.steps().rbegin(), local.steps().rend(), std::back_inserter(work));
        break;
      case TermStep::Op::Leaf:
        results.push_back(term.add(std::move(step.leaf)));
        break;
      case TermStep::Op::Node:
      case TermStep::Op::NodeLastFirst:
      case TermStep::Op::List: {
        bool is_list = step.op == TermStep::Op::List;
        std::size_t n = is_list ? step.count : fixed_arity(step.kind);
        // The node's n children are the last n results, in the order their subterms finished.
        auto first = results.end() - static_cast<std::ptrdiff_t>(n);
        // Moves the first of them to the end: results [a, b, c] with n = 3 become [b, c, a].
        if (step.op == TermStep::Op::NodeLastFirst) std::rotate(first, first + 1, results.end());
        std::span<const Id> ids(results.data() + (first - results.begin()), n);
        Id id = term.add(is_list ? DetectorTerm::list(std::vector<Id>(ids.begin(), ids.end()))
                                 : DetectorTerm::op(step.kind, ids));
        // Erased only after term.add, since the span read these entries; the new id then stands in
        // their place as one finished subterm.
        results.erase(first, results.end());
        results.push_back(id);
        break;
      }
    }
  }
  // Each finished subterm leaves one id, so once the root's steps have run, the last result is the
  // whole expression's id.
  return results.back();
}

}  // namespace tw::ast
