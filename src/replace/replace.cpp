#include "replace/replace.hpp"

#include <cstddef>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "model/visit/visitor.hpp"
#include "util/interrupt.hpp"

namespace tw {

namespace {

// Whether the node's first child is an offered part rather than a walked
// one: the variable of a subscript, the array of an array length, the index
// of a reduction.
bool first_child_offered(const TreeRef& node) noexcept {
  switch (node.code()) {
    case NodeCode::Subscript:
    case NodeCode::ArrayLength:
    case NodeCode::ReductionOp: return true;
    default: return false;
  }
}

// The checks an offered part passes once it is back: a subscripted variable
// must be subscriptable, an array measurable; an index is taken as it is.
Result<Expression> check_part(NodeCode parent, Expression part) {
  switch (parent) {
    case NodeCode::Subscript: return subscripted_variable(std::move(part));
    case NodeCode::ArrayLength: return array_of(std::move(part));
    default: return part;
  }
}

template <class T>
std::vector<T> pop_back(std::vector<T>& stack, std::size_t n) {
  auto first = stack.end() - static_cast<std::ptrdiff_t>(n);
  std::vector<T> out(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
  stack.erase(first, stack.end());
  return out;
}

// The top `n` items of the stack, bottom first.
template <class T>
std::span<T> top(std::vector<T>& stack, std::size_t n) {
  return {stack.data() + (stack.size() - n), n};
}

template <class T>
void drop(std::vector<T>& stack, std::size_t n) {
  for (; n > 0; --n) stack.pop_back();
}

// Whether every rebuilt part is the original part itself.
bool all_identical(std::span<const Expression> rebuilt, std::span<const Expression> original) {
  for (std::size_t i = 0; i < rebuilt.size(); ++i)
    if (!rebuilt[i].is_identical(original[i])) return false;
  return true;
}

// Without a literal apart or LaTeX, a term list rebuilt from the same terms
// is the node itself.
bool plain_term_list(const CommutativeOp& op) {
  const std::optional<std::string>* latex = op.custom_latex();
  return !op.literal() && !(latex != nullptr && latex->has_value());
}

template <class T>
T pop_back(std::vector<T>& stack) {
  T out = std::move(stack.back());
  stack.pop_back();
  return out;
}

// The walk holds the root, and every node below it is held by its parent,
// which does not change while it is held: the replacer runs Python code
// between the steps, but a change it makes to a node of the tree (set_latex,
// adding to a sum) copies the node first, and adding to a sum whose term
// buffer the tree's sum shares never moves that sum's terms
// (term_list.hpp). So the walk keeps plain pointers to the nodes it has yet
// to visit or rebuild, without a handle of its own for each.
//
// The steps report failure by returning false, with the error kept in
// `error_`: the walk makes a few steps for every node of the tree, and a
// Result for each would cost about as much as the step.
class ReplaceWalk {
 public:
  explicit ReplaceWalk(Replacer& replacer) : replacer_(replacer) {}

  Result<Expression> expression(Expression root) {
    if (!run(root)) return std::move(error_);
    return pop_back(expressions_);
  }

  Result<ConditionalExpr> condition(ConditionalExpr root) {
    if (!run(root)) return std::move(error_);
    return pop_back(conditions_);
  }

 private:
  // A composite node handed back unchanged, whose parts are being replaced:
  // parts_[first, end) are its parts in walk order, `next` the one to visit
  // next. While every part done so far came back as itself (`changed`
  // unset), their results are the parts themselves and are not on the
  // result stacks; once one differs, the results of all parts done are.
  // Most rewrites change few nodes, so most frames never put anything there.
  struct Frame {
    const TreeRef* node;
    std::size_t first;
    std::size_t next;
    std::size_t end;
    bool changed = false;
  };

  bool run(const TreeRef& root) {
    InterruptPoll poll;
    poll.tick();
    if (!visit(root)) return false;
    while (!frames_.empty()) {
      poll.tick();
      Frame& top = frames_.back();
      if (top.next == top.end) {
        Frame done = top;
        frames_.pop_back();
        if (!build(done)) return false;
        parts_.resize(done.first);
        continue;
      }
      // `top` may move as the visit pushes a frame of its own.
      bool offered = top.next == top.first && first_child_offered(*top.node);
      NodeCode parent = top.node->code();
      const TreeRef& part = *parts_[top.next++];
      if (!(offered ? offer(part, parent) : visit(part))) return false;
    }
    return true;
  }

  bool fail(Error error) {
    error_ = std::move(error);
    return false;
  }

  void push_original(const TreeRef& node) {
    if (node.code() >= NodeCode::ComparisonOp) {
      conditions_.push_back(condition_of(node));
    } else {
      expressions_.push_back(expression_of(node));
    }
  }

  // The result of the node being visited, which is the last part visited
  // of the top frame, or the root when no frame is open: the node itself.
  void keep(const TreeRef& node) {
    if (frames_.empty() || frames_.back().changed) push_original(node);
  }

  // The same with a result of the walk's or the replacer's.
  template <class T>
  void take(const TreeRef& node, T result) {
    if (result.is_identical(node)) return keep(node);
    if (!frames_.empty() && !frames_.back().changed) {
      Frame& top = frames_.back();
      top.changed = true;
      for (std::size_t i = top.first; i + 1 < top.next; ++i) push_original(*parts_[i]);
    }
    if constexpr (std::is_same_v<T, ConditionalExpr>) {
      conditions_.push_back(std::move(result));
    } else {
      expressions_.push_back(std::move(result));
    }
  }

  // Offers the node, then takes the result or schedules the rebuild.
  bool visit(const TreeRef& node) {
    if (node.code() >= NodeCode::ComparisonOp) return settle(node, replacer_.condition(condition_of(node)));
    return settle(node, replacer_.expression(expression_of(node)));
  }

  // A leaf's result is taken, and its error ends the call. On a composite
  // node a result that differs from the node is taken; otherwise, the
  // replacer's error discarded unless it must propagate, the node is rebuilt
  // from its parts.
  template <class T>
  bool settle(const TreeRef& node, Answer<T> answer) {
    if (!answer.ok()) {
      if (node.is_leaf() || replacer_.must_propagate(answer.error())) return fail(std::move(answer).error());
    } else if (std::optional<T>& result = *answer; result) {
      if (node.is_leaf() || !tree_unchanged(node, *result)) {
        take(node, std::move(*result));
        return true;
      }
    } else if (node.is_leaf()) {
      keep(node);
      return true;
    }
    std::size_t first = parts_.size();
    node.node().structural_children(parts_);
    frames_.push_back({&node, first, first, parts_.size()});
    return true;
  }

  // Offers a part of the node of code `parent`, then checks what came back.
  bool offer(const TreeRef& part, NodeCode parent) {
    Answer<Expression> answer = replacer_.part(expression_of(part));
    if (!answer.ok()) return fail(std::move(answer).error());
    // A subscripted variable handed back is one still: it has dimensions.
    if (!answer->has_value() && parent == NodeCode::Subscript && operand_ndim(part) != 0) {
      keep(part);
      return true;
    }
    Result<Expression> checked = check_part(parent, answer->has_value() ? std::move(**answer) : expression_of(part));
    if (!checked.ok()) return fail(std::move(checked).error());
    take(part, std::move(checked).value());
    return true;
  }

  // Whether rebuilding the node from its own parts gives the node itself,
  // as rebuilt finds (including its checks) when they are its results.
  static bool rebuilt_as_itself(const TreeRef& node) {
    switch (node.code()) {
      case NodeCode::Subscript: {
        // As many subscripts as the variable has dimensions: not too many,
        // and a scalar.
        const auto& subscript = node.as<Subscript>();
        return !subscript.own_latex() && check_subscript_items(subscript.subscripts()).ok() &&
               operand_ndim(subscript.variable()) == subscript.subscripts().size();
      }
      case NodeCode::ArrayLength: return true;
      case NodeCode::CommutativeOp: return plain_term_list(node.as<CommutativeOp>());
      default: return false;
    }
  }

  // Rebuilds the frame's node from the results of its parts: on top of the
  // result stacks, or the parts themselves when none changed.
  bool build(const Frame& done) {
    const TreeRef& node = *done.node;
    if (!done.changed) {
      if (rebuilt_as_itself(node)) {
        keep(node);
        return true;
      }
      for (std::size_t i = done.first; i < done.end; ++i) push_original(*parts_[i]);
    }
    switch (node.code()) {
      case NodeCode::ComparisonOp: {
        Expression right = pop_back(expressions_);
        Expression left = pop_back(expressions_);
        take(node, ComparisonOp::make(node.as<ComparisonOp>().kind(), std::move(left), std::move(right)));
        return true;
      }
      case NodeCode::LogicalOp: {
        const auto& op = node.as<LogicalOp>();
        take(node, LogicalOp::make(op.kind(), pop_back(conditions_, op.terms().size())));
        return true;
      }
      default: break;
    }
    Result<Expression> result = rebuilt(node);
    if (!result.ok()) return fail(std::move(result).error());
    take(node, std::move(result).value());
    return true;
  }

  Result<Expression> rebuilt(const TreeRef& node) {
    switch (node.code()) {
      case NodeCode::Subscript: {
        const auto& original = node.as<Subscript>();
        std::size_t n = original.subscripts().size();
        std::span<Expression> parts = top(expressions_, n + 1);
        std::span<Expression> subscripts = parts.subspan(1);
        if (Status s = check_subscript_items(subscripts); !s.ok()) return std::move(s).error();
        // Rebuilt from the same parts, a subscript without LaTeX of its own
        // is the node itself: it is kept, with the checks a new one passes.
        if (!original.own_latex() && parts[0].is_identical(original.variable()) &&
            all_identical(subscripts, original.subscripts())) {
          if (operand_ndim(parts[0]) < n) return too_many_subscripts(parts[0], n);
          drop(expressions_, n + 1);
          return scalar_expression(expression_of(node));
        }
        SubscriptList list(std::make_move_iterator(subscripts.begin()), std::make_move_iterator(subscripts.end()));
        Expression variable = std::move(parts[0]);
        drop(expressions_, n + 1);
        Rc<Subscript> subscript = TW_TRY(Subscript::try_new(std::move(variable), std::move(list)));
        return scalar_expression(Expression(subscript));
      }
      case NodeCode::ArrayLength: {
        const auto& length = node.as<ArrayLength>();
        Expression array = pop_back(expressions_);
        // Only a changed array loses the LaTeX text and description.
        if (tree_unchanged(length.array(), array)) return expression_of(node);
        return Expression(TW_TRY(ArrayLength::try_new(std::move(array), length.axis())));
      }
      case NodeCode::UnaryOp: return UnaryOp::try_new(node.as<UnaryOp>().kind(), pop_back(expressions_));
      case NodeCode::BinaryOp: {
        Expression right = pop_back(expressions_);
        Expression left = pop_back(expressions_);
        return Expression(Rc<BinaryOp>::make(node.as<BinaryOp>().kind(), std::move(left), std::move(right)));
      }
      case NodeCode::CommutativeOp: {
        // The terms as they came back, in their order: no folding, merging
        // or reordering, two literals in one sum included.
        const auto& op = node.as<CommutativeOp>();
        if (plain_term_list(op) && all_identical(top(expressions_, op.size()), op.rest())) {
          drop(expressions_, op.size());
          return expression_of(node);
        }
        return Expression(Rc<CommutativeOp>::make(op.kind(), pop_back(expressions_, op.size())));
      }
      default: {
        const auto& op = node.as<ReductionOp>();
        Expression operand = pop_back(expressions_);
        std::optional<ConditionalExpr> condition;
        if (op.condition()) condition = pop_back(conditions_);
        Expression index = pop_back(expressions_);
        return ReductionOp::try_new(op.kind(), std::move(index), std::move(condition), std::move(operand));
      }
    }
  }

  Replacer& replacer_;
  Error error_;
  std::vector<Frame> frames_;
  std::vector<const TreeRef*> parts_;
  std::vector<Expression> expressions_;
  std::vector<ConditionalExpr> conditions_;
};

}  // namespace

Result<Expression> replace_expression(const Expression& target, Replacer& replacer) {
  return ReplaceWalk(replacer).expression(target);
}

Result<ConditionalExpr> replace_condition(const ConditionalExpr& target, Replacer& replacer) {
  return ReplaceWalk(replacer).condition(target);
}

namespace {

Result<ForallList> replace_forall(const ForallList& forall, Replacer& replacer) {
  std::vector<Forall> entries;
  entries.reserve(forall.entries().size());
  for (const Forall& entry : forall.entries()) {
    Expression element = TW_TRY(replacer.part(entry.element)).value_or(entry.element);
    std::optional<ConditionalExpr> condition;
    if (entry.condition) condition = TW_TRY(replace_condition(*entry.condition, replacer));
    entries.push_back({std::move(element), std::move(condition)});
  }
  return ForallList::try_from(std::move(entries));
}

Result<PyConstraint> replace_constraint(const PyConstraint& constraint, Replacer& replacer) {
  Expression left = TW_TRY(replace_expression(constraint.left(), replacer));
  Expression right = TW_TRY(replace_expression(constraint.right(), replacer));
  ForallList forall = TW_TRY(replace_forall(constraint.forall(), replacer));
  return PyConstraint::try_new(constraint.name(), constraint.sense(), std::move(left), std::move(right),
                               std::move(forall));
}

Result<PyCustomPenaltyTerm> replace_term(const PyCustomPenaltyTerm& term, Replacer& replacer) {
  Expression expression = TW_TRY(replace_expression(term.expression(), replacer));
  ForallList forall = TW_TRY(replace_forall(term.forall(), replacer));
  return PyCustomPenaltyTerm::try_new(term.name(), std::move(expression), std::move(forall));
}

// Each entry of the map rebuilt by `replace_entry`, under its own key.
template <class Map, class ReplaceEntry>
Result<Map> replace_entries(const Map& map, Replacer& replacer, ReplaceEntry replace_entry) {
  Map out;
  for (const auto& [name, entry] : map) out.emplace(name, TW_TRY(replace_entry(entry, replacer)));
  return out;
}

}  // namespace

Result<PyProblem> replace_problem(const PyProblem& target, Replacer& replacer) {
  Expression objective = TW_TRY(replace_expression(target.objective(), replacer));
  ConstraintMap constraints = TW_TRY(replace_entries(target.constraints(), replacer, replace_constraint));
  CustomPenaltyTermMap terms = TW_TRY(replace_entries(target.custom_penalty_terms(), replacer, replace_term));
  return PyProblem(target.name(), target.sense(), std::move(objective), std::move(constraints), std::move(terms));
}

}  // namespace tw
