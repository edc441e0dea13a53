/*
 * Evaluates model expression trees against instance data without recursion. A stack of Frames does
 * the work, each frame holding a task, a stage and a few working fields. step() advances the top
 * frame: it either pushes a child frame and moves to a later stage, or writes its result into a
 * shared slot (scalar_, truth_, function_, values_ or range_, index_, id_, fold_) and pops. The
 * parent reads that slot on its next step. Forall elements are bound in the interpreter's element
 * stack while their frame lives, and pop() and run() always unbind them. Leaves and leaf-indexed
 * subscripts are read in place without a frame. Placeholder data and decision variable ranges are
 * cached by node address.
 */
#include "interpreter/evaluator.hpp"

#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "interpreter/number_ops.hpp"
#include "print/printer.hpp"
#include "qeld/v1/function.hpp"
#include "util/float_cast.hpp"
#include "util/float_text.hpp"
#include "util/memory_limit.hpp"

namespace tw {

namespace {

using qeld::v1::Function;

Error eval_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

// Every failure of an evaluation is an evaluation error, whatever class the
// step that failed gave it.
Error as_eval_error(Error error) {
  // Errors of class Python keep their class; every other class becomes InterpreterError.
  if (error.cls != ErrorClass::Python) error.cls = ErrorClass::InterpreterError;
  return error;
}

Error decision_var_as_scalar(const std::string& name) {
  return eval_error("Interpreter tried to evaluate the decision variable '" + name + "' as a determined scalar.");
}

// The values of a set are all made before the first is read: a length far
// beyond memory (a range to 2**64, to inf) is refused before anything is
// allocated, saying what it is.
template <class Describe>
void require_memory_for_values(std::uint64_t n, Describe&& what) {
  // The check multiplies n by the element size before any reserve, so the message names the set
  // that was too large.
  require_fits_in_memory(n, sizeof(InstanceDataValue), [&] {
    return "Cannot allocate memory for the " + std::to_string(n) + " elements of " + what();
  });
}

// Expands any iterable value into a vector by reading iter_at for each position from 0 up to
// iter_count.
std::vector<InstanceDataValue> values_of(const InstanceDataValue& value) {
  std::uint64_t n = value.iter_count();
  std::vector<InstanceDataValue> out;
  require_memory_for_values(n, [] { return std::string("a set"); });
  out.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) out.push_back(value.iter_at(k));
  return out;
}

// Every comparison with a NaN operand is false except NotEqual.
bool compare(ComparisonOpKind kind, double a, double b) {
  switch (kind) {
    case ComparisonOpKind::Equal: return a == b;
    case ComparisonOpKind::NotEqual: return a != b;
    case ComparisonOpKind::LessThan: return a < b;
    case ComparisonOpKind::LessThanEqual: return a <= b;
    case ComparisonOpKind::GreaterThan: return a > b;
    case ComparisonOpKind::GreaterThanEqual: return a >= b;
  }
  return false;
}

// Powers of a base holding decision variables are products: exponent 2 is
// base * base, higher ones are built by square-and-multiply with the model
// product, whose simplifications apply.
Expression power_product(const Expression& base, std::uint64_t n) {
  // Called with n of 2 or more. For n = 5: acc = b and square = b² with n = 2, then square = b⁴
  // with n = 1, giving b·b⁴. For n = 3 the result is b·b².
  if (n == 2) return mul(base, base);
  Expression acc = Expression::floating(1.0);
  Expression square = base;
  while (n > 1) {
    if (n % 2 == 1) acc = mul(acc, square);
    square = mul(square, square);
    n /= 2;
  }
  return mul(acc, square);
}

}  // namespace

// insert_or_assign replaces any value already bound to the name.
void Evaluator::bind(const std::string& name, InstanceDataValue value) {
  in_.element_stack.insert_or_assign(name, std::move(value));
}

void Evaluator::unbind(const std::string& name) { in_.element_stack.erase(name); }

// Runs a Scalar root frame; on success the answer is left in scalar_.
Result<double> Evaluator::scalar(const TreeRef& expression) {
  if (Status s = run(Frame{Task::Scalar, 0, &expression}); !s.ok()) return std::move(s).error();
  return scalar_;
}

// When fast_addition takes the sum, it has already left the result in function_.
Result<Function> Evaluator::function(const TreeRef& expression) {
  // A constraint's body is most often a short sum that needs no frame.
  if (expression.code() == NodeCode::CommutativeOp && expression.as<CommutativeOp>().is_sum() &&
      fast_addition(expression.as<CommutativeOp>()))
    return std::move(function_);
  if (Status s = run(Frame{Task::Function, 0, &expression}); !s.ok()) return std::move(s).error();
  return std::move(function_);
}

Result<bool> Evaluator::condition(const TreeRef& condition) {
  if (Status s = run(Frame{Task::Condition, 0, &condition}); !s.ok()) return std::move(s).error();
  return truth_;
}

// The root Set frame's result is in values_ or in a pending range_, and take_values() resolves
// either.
Result<std::vector<InstanceDataValue>> Evaluator::set(const Set& set) {
  Frame root{Task::Set};
  root.set = &set;
  if (Status s = run(std::move(root)); !s.ok()) return std::move(s).error();
  return take_values();
}

// A pending range becomes scalar values here: start 2 with count 3 gives 2.0, 3.0 and 4.0.
std::vector<InstanceDataValue> Evaluator::take_values() {
  if (!range_) return std::move(values_);
  const SummedRange range = *range_;
  range_.reset();
  std::vector<InstanceDataValue> out;
  require_memory_for_values(range.count, [&] {
    return "the range from " + std::to_string(range.start) + " to " + std::to_string(range.start + range.count);
  });
  out.reserve(range.count);
  for (std::uint64_t k = 0; k < range.count; ++k)
    out.push_back(InstanceDataValue::scalar(static_cast<double>(range.start + k)));
  return out;
}

Status Evaluator::run(Frame root) {
  // Every binding goes with its frame, also when an exception (exhausted
  // memory) leaves the walk: the bindings live in the interpreter, which
  // outlasts this evaluation.
  struct Unwind {
    Evaluator& e;
    ~Unwind() {
      while (!e.stack_.empty()) e.pop();
    }
  } unwind{*this};
  // Clears a fold or range left pending by an earlier run that failed partway.
  fold_.reset();
  range_.reset();
  stack_.push_back(std::move(root));
  while (!stack_.empty()) {
    poll_.tick();
    if (Status s = step(stack_.back()); !s.ok()) {
      // Every binding goes with its frame, also on failure.
      while (!stack_.empty()) pop();
      return as_eval_error(std::move(s).error());
    }
  }
  return ok_status();
}

// Removes the binding the top frame made, if any, before dropping the frame.
void Evaluator::pop() {
  if (const std::string* bound = stack_.back().bound) unbind(*bound);
  stack_.pop_back();
}

// Reuses a folder from the pool when one is there, cleared first; otherwise allocates a new one.
std::unique_ptr<LinearFold> Evaluator::borrow_fold() {
  if (spare_folds_.empty()) return std::make_unique<LinearFold>();
  std::unique_ptr<LinearFold> fold = std::move(spare_folds_.back());
  spare_folds_.pop_back();
  fold->clear();
  return fold;
}

void Evaluator::give_back(std::unique_ptr<LinearFold> fold) { spare_folds_.push_back(std::move(fold)); }

Status Evaluator::step(Frame& f) {
  switch (f.task) {
    case Task::Scalar: return step_scalar(f);
    case Task::Function: return step_function(f);
    case Task::Condition: return step_condition(f);
    case Task::Index: return step_index(f);
    case Task::Set: return step_set(f);
    case Task::Filter: return step_filter(f);
    case Task::DecisionVarId: return step_decision_var_id(f);
    case Task::Bound: return step_bound(f);
  }
  return ok_status();
}

// Only successful lookups are cached by node address, so a missing name is looked up again on
// every use.
const InstanceDataValue* Evaluator::data_by_node(const Placeholder& placeholder) {
  if (auto cached = data_cache_.find(&placeholder); cached != data_cache_.end()) return cached->second;
  auto found = in_.instance_data.find(placeholder.name());
  if (found == in_.instance_data.end()) return nullptr;
  data_cache_.emplace(&placeholder, &found->second);
  return &found->second;
}

// The data's dimension must equal the placeholder's ndim; a mismatch is an error.
Result<const InstanceDataValue*> Evaluator::instance_value(const Placeholder& placeholder) {
  const InstanceDataValue* value = data_by_node(placeholder);
  if (value == nullptr) return eval_error("Instance data '" + placeholder.name() + "' not found");
  if (value->dimension() != placeholder.ndim())
    return eval_error("Dimension mismatch for placeholder '" + placeholder.name() + "': expected " +
                      std::to_string(placeholder.ndim()) + ", got " + std::to_string(value->dimension()));
  return value;
}

Result<const InstanceDataValue*> Evaluator::element_value(const std::string& name) const {
  auto found = in_.element_stack.find(name);
  if (found == in_.element_stack.end()) return eval_error("Unbound element '" + name + "' is used");
  return &found->second;
}

// Integer literals go through int_to_float. Any leaf other than a number, placeholder or element
// is taken as a decision variable, which is an error here.
Result<double> Evaluator::leaf_scalar(const TreeRef& node) {
  switch (node.code()) {
    case NodeCode::NumberLit: {
      NumericValue v = node.number();
      if (v.is_float()) return v.as_float();
      return int_to_float(v.as_integer());
    }
    case NodeCode::Placeholder: {
      const auto& p = node.as<Placeholder>();
      const InstanceDataValue* v = TW_TRY(instance_value(p));
      if (v->kind() != InstanceDataValue::Kind::Scalar)
        return eval_error("Try to evaluate a non-scalar value '" + p.name() + "' as a scalar");
      return v->as_scalar();
    }
    case NodeCode::Element: {
      const std::string& name = node.as<Element>().name();
      const InstanceDataValue* v = TW_TRY(element_value(name));
      if (v->kind() != InstanceDataValue::Kind::Scalar) return eval_error("Element '" + name + "' is not a scalar");
      return v->as_scalar();
    }
    default: return decision_var_as_scalar(node.as<DecisionVar>().name());
  }
}

// A leaf, or a subscript with leaf indices, is evaluated at once with no frame. The caller is
// still on top, so it reads scalar_ on its very next step just as it would after a child frame.
Status Evaluator::push_scalar(const TreeRef& node) {
  if (node.is_leaf()) {
    scalar_ = TW_TRY(leaf_scalar(node));
    return ok_status();
  }
  if (leaf_subscript(node, scalar_)) return ok_status();
  stack_.emplace(Task::Scalar, &node);
  return ok_status();
}

// A decision variable needs an id, so even as a leaf it gets a frame.
Status Evaluator::push_function(const TreeRef& node) {
  if (node.is_leaf() && node.code() != NodeCode::DecisionVar) {
    function_ = Function::constant(TW_TRY(leaf_scalar(node)));
    return ok_status();
  }
  if (double v; leaf_subscript(node, v)) {
    function_ = Function::constant(v);
    return ok_status();
  }
  stack_.emplace(Task::Function, &node);
  return ok_status();
}

// At stage 0 this pushes the left side. At stage 1 it saves the left result in acc and pushes the
// right side. At stage 2 the caller has both operands.
Status Evaluator::push_pair(Frame& f, const TreeRef& left, const TreeRef& right) {
  if (f.stage == 0) {
    f.stage = 1;
    return push_scalar(left);
  }
  f.acc = scalar_;
  f.stage = 2;
  return push_scalar(right);
}

void Evaluator::push_condition(const TreeRef& node) { stack_.emplace(Task::Condition, &node); }

// An Index frame has no node; its subscript list is the frame's only input.
void Evaluator::push_index(std::span<const Expression> list) { stack_.emplace(Task::Index, nullptr).list = list; }

void Evaluator::push_set(const Set& set) { stack_.emplace(Task::Set, nullptr).set = &set; }

Result<const InstanceDataValue*> Evaluator::data_of(const Expression& variable) {
  switch (variable.code()) {
    case NodeCode::Placeholder: return instance_value(variable.as<Placeholder>());
    case NodeCode::Element: return element_value(variable.as<Element>().name());
    default: return decision_var_as_scalar(variable.as<DecisionVar>().name());
  }
}

Status Evaluator::step_scalar(Frame& f) {
  const TreeRef& n = *f.node;
  switch (n.code()) {
    case NodeCode::Subscript: {
      const auto& s = n.as<Subscript>();
      if (f.stage == 0) {
        f.stage = 1;
        push_index(s.subscripts());
        return ok_status();
      }
      // index_ holds what the Index frame pushed at stage 0 produced.
      const InstanceDataValue* v = TW_TRY(data_of(s.variable()));
      scalar_ = TW_TRY(v->get(index_));
      pop();
      return ok_status();
    }
    case NodeCode::ArrayLength: {
      const auto& a = n.as<ArrayLength>();
      const Expression& array = a.array();
      std::uint64_t length;
      // For a subscripted array, the axis length is taken at the evaluated indices, so the indices
      // need a frame first.
      if (array.code() == NodeCode::Subscript) {
        if (f.stage == 0) {
          f.stage = 1;
          push_index(array.as<Subscript>().subscripts());
          return ok_status();
        }
        const InstanceDataValue* v = TW_TRY(data_of(array.as<Subscript>().variable()));
        length = TW_TRY(v->array_length(index_, a.axis()));
      } else {
        const InstanceDataValue* v = TW_TRY(data_of(array));
        length = TW_TRY(v->array_length({}, a.axis()));
      }
      scalar_ = static_cast<double>(length);
      pop();
      return ok_status();
    }
    case NodeCode::UnaryOp: {
      const auto& u = n.as<UnaryOp>();
      if (f.stage == 0) {
        f.stage = 1;
        return push_scalar(u.operand());
      }
      scalar_ = apply_unary(u.kind(), scalar_);
      pop();
      return ok_status();
    }
    case NodeCode::BinaryOp: {
      const auto& b = n.as<BinaryOp>();
      if (f.stage < 2) return push_pair(f, b.left(), b.right());
      // Any binary kind other than Pow is computed as fmod.
      scalar_ = b.kind() == BinaryOpKind::Pow ? std::pow(f.acc, scalar_) : std::fmod(f.acc, scalar_);
      pop();
      return ok_status();
    }
    case NodeCode::CommutativeOp: {
      const auto& c = n.as<CommutativeOp>();
      if (f.stage == 0) {
        // The first step only seeds the accumulator; each later step folds in the term just
        // evaluated, and f.i counts the terms already folded.
        f.acc = fold_start(c.kind());
      } else {
        f.acc = fold_step(c.kind(), f.acc, scalar_);
        ++f.i;
      }
      if (f.i == c.size()) {
        scalar_ = f.acc;
        pop();
        return ok_status();
      }
      f.stage = 1;
      return push_scalar(c.term(f.i));
    }
    case NodeCode::ReductionOp: return step_reduction(f, false);
    default:
      scalar_ = TW_TRY(leaf_scalar(n));
      pop();
      return ok_status();
  }
}

// A parent takes the result as a fold only when it is a function-valued reduction waiting for its
// operand (stage 4).
QuadraticFold* Evaluator::parent_fold() const {
  if (stack_.size() < 2) return nullptr;
  const Frame& parent = stack_[stack_.size() - 2];
  const bool takes = parent.task == Task::Function && parent.stage == 4 && parent.node->code() == NodeCode::ReductionOp;
  return takes ? parent.sum_of_sums.get() : nullptr;
}

// Stage 0 makes the set, stage 1 optionally filters it, and stage 2 prepares the accumulator.
// After that the frame alternates: at stage 3 it binds the next value and pushes the operand, and
// at stage 4 it folds the operand's result. No case matches stage 3, so that stage goes straight
// to the code after the switch.
Status Evaluator::step_reduction(Frame& f, bool as_function) {
  const auto& r = f.node->as<ReductionOp>();
  const auto& element = r.index().as<Element>();
  const bool is_sum = r.kind() == ReductionOpKind::Sum;
  switch (f.stage) {
    case 0:
      f.stage = 1;
      // fast_range leaves a pending range_ without pushing a frame.
      if (fast_range(element.belong_to())) return ok_status();
      push_set(element.belong_to());
      return ok_status();
    case 1:
      if (r.condition()) {
        f.stage = 2;
        Frame filter{Task::Filter, 0, &*r.condition()};
        filter.name = &element.name();
        // The filter needs real values to bind, so a pending range is expanded here.
        filter.values = take_values();
        stack_.push_back(std::move(filter));
        return ok_status();
      }
      [[fallthrough]];
    case 2:
      if (as_function && is_sum) {
        // A range is summed without its values made, when the fast fold
        // takes it. Making the values of a very long range may fail for
        // want of memory before any term is read: such a range is made
        // first, as it always was, and fails where it always failed.
        constexpr std::uint64_t kMostUnmade = std::uint64_t{1} << 20;
        // 1 << 20 is 1,048,576 elements; only ranges up to that size try the fast sum unmade.
        const bool unmade = range_ && range_->count <= kMostUnmade;
        if (unmade) {
          const SummedRange range = *range_;
          range_.reset();
          // When fast_sum accepts the range, it has finished the sum and the frame can pop.
          if (fast_sum(f, r, &range)) {
            pop();
            return ok_status();
          }
          // Failed: the general path from the start, with the values made.
          range_ = range;
        }
        f.values = take_values();
        // fast_sum with made values is tried only when the unmade attempt did not happen.
        if (!unmade && fast_sum(f, r, nullptr)) {
          pop();
          return ok_status();
        }
      } else {
        f.values = take_values();
      }
      if (as_function) {
        if (is_sum) {
          // Sums of quadratic sums fold their entries in one merge at the
          // end: a sum whose result the sum above takes joins its nest.
          QuadraticFold* parent = parent_fold();
          // A nested sum's fold is constructed from the parent's fold.
          f.sum_of_sums = parent ? std::make_unique<QuadraticFold>(*parent) : std::make_unique<QuadraticFold>();
        } else {
          f.fn = Function::constant(1.0);
        }
      } else {
        // A sum starts at -0.0, which adds to any x to give exactly x, including x = -0.0; an
        // empty sum therefore yields -0.0.
        f.acc = is_sum ? -0.0 : 1.0;
      }
      f.stage = 3;
      break;
    case 4:
      unbind(*f.bound);
      f.bound = nullptr;
      if (!as_function) {
        f.acc = is_sum ? f.acc + scalar_ : f.acc * scalar_;
      } else if (is_sum) {
        // fold_ is set only by a child reduction that handed over its fold at the end of its run.
        if (fold_) {
          // Handed over only while this frame folds sums of sums.
          f.sum_of_sums->take(std::move(*fold_));
          fold_.reset();
        } else if (f.sum_of_sums && !f.sum_of_sums->take(function_)) {
          // Another form: the general addition goes on from the sum so far.
          f.sum = std::make_unique<qeld::v1::FunctionSum>(std::move(*f.sum_of_sums).finish());
          f.sum_of_sums.reset();
        }
        if (f.sum) {
          if (Status s = f.sum->add(std::move(function_)); !s.ok()) return s;
        }
      } else {
        f.fn = TW_TRY(qeld::v1::mul(std::move(*f.fn), std::move(function_)));
      }
      ++f.i;
      f.stage = 3;
      break;
  }
  // Reached after stage 2 or 4: either every value has been used, or the next one is bound below.
  if (f.i == f.values.size()) {
    if (!as_function) {
      scalar_ = f.acc;
    } else if (is_sum) {
      if (f.sum) {
        function_ = std::move(*f.sum).finish();
      } else if (parent_fold() != nullptr) {
        // The finished fold is handed up unfinished, so the parent merges it with its own entries.
        fold_ = std::move(f.sum_of_sums);
      } else {
        function_ = std::move(*f.sum_of_sums).finish();
      }
    } else {
      function_ = std::move(*f.fn);
    }
    pop();
    return ok_status();
  }
  // The value is moved into the binding; the frame records the name so pop() can unbind it.
  bind(element.name(), std::move(f.values[f.i]));
  f.bound = &element.name();
  f.stage = 4;
  return as_function ? push_function(r.operand()) : push_scalar(r.operand());
}

// Each value is bound in turn and the condition evaluated with it; the values whose condition held
// end up in values_, in their original order.
Status Evaluator::step_filter(Frame& f) {
  if (f.stage == 1) {
    unbind(*f.bound);
    f.bound = nullptr;
    // The bound value was a copy, so the original can be moved into `kept`.
    if (truth_) f.kept.push_back(std::move(f.values[f.i]));
    ++f.i;
  }
  if (f.i == f.values.size()) {
    values_ = std::move(f.kept);
    pop();
    return ok_status();
  }
  bind(*f.name, f.values[f.i]);
  f.bound = f.name;
  f.stage = 1;
  push_condition(*f.node);
  return ok_status();
}

Status Evaluator::step_condition(Frame& f) {
  const TreeRef& n = *f.node;
  if (n.code() == NodeCode::ComparisonOp) {
    const auto& c = n.as<ComparisonOp>();
    if (f.stage < 2) return push_pair(f, c.left(), c.right());
    truth_ = compare(c.kind(), f.acc, scalar_);
    pop();
    return ok_status();
  }
  // Every term is evaluated before the kind decides: no short circuit, so a
  // failing later term fails the whole.
  const auto& l = n.as<LogicalOp>();
  if (f.stage == 1) {
    // f.id is reused as the count of true terms. For Xor, the terms true, false and true count 2,
    // so the result is false.
    f.id += truth_ ? 1 : 0;
    ++f.i;
  }
  if (f.i == l.terms().size()) {
    switch (l.kind()) {
      case LogicalOpKind::And: truth_ = f.id == l.terms().size(); break;
      case LogicalOpKind::Or: truth_ = f.id > 0; break;
      case LogicalOpKind::Xor: truth_ = f.id % 2 == 1; break;
    }
    pop();
    return ok_status();
  }
  f.stage = 1;
  push_condition(l.terms()[f.i]);
  return ok_status();
}

// Builds index_ from a subscript list. Leaves are converted inline; a non-leaf term pushes a
// Scalar frame, and the result is appended on the return at stage 1.
Status Evaluator::step_index(Frame& f) {
  std::span<const Expression> list = f.list;
  if (f.stage == 0) {
    // The buffer of the index before last: an index is made per subscript.
    f.index = std::move(spare_index_);
    f.index.clear();
    f.index.reserve(list.size());
  } else {
    f.index.push_back(TW_TRY(to_index(scalar_)));
    ++f.i;
  }
  // Leaves are read in place; anything else is a frame of its own.
  for (; f.i < list.size(); ++f.i) {
    const Expression& e = list[f.i];
    if (!e.is_leaf()) {
      f.stage = 1;
      stack_.emplace(Task::Scalar, &e);
      return ok_status();
    }
    f.index.push_back(TW_TRY(to_index(TW_TRY(leaf_scalar(e)))));
  }
  // The swap hands the old index_ buffer to spare_index_, so later indices reuse its allocation.
  index_.swap(f.index);
  spare_index_ = std::move(f.index);
  pop();
  return ok_status();
}

// Fills spare_index_ and returns false on any non-leaf or any failure. Those cases then go the
// frame path, which reports the error itself.
bool Evaluator::leaf_index(std::span<const Expression> subscripts) {
  std::vector<std::uint64_t>& index = spare_index_;
  index.clear();
  for (const Expression& e : subscripts) {
    if (!e.is_leaf()) return false;
    Result<double> leaf = leaf_scalar(e);
    if (!leaf.ok()) return false;
    Result<std::uint64_t> at = to_index(*leaf);
    if (!at.ok()) return false;
    index.push_back(*at);
  }
  return true;
}

// find() returns nothing when the index misses; the frame path is then taken and reports the
// failure.
bool Evaluator::leaf_subscript(const TreeRef& node, double& out) {
  if (node.code() != NodeCode::Subscript) return false;
  const auto& s = node.as<Subscript>();
  if (s.variable().code() == NodeCode::DecisionVar || !leaf_index(s.subscripts())) return false;
  Result<const InstanceDataValue*> data = data_of(s.variable());
  if (!data.ok()) return false;
  std::optional<double> v = (*data)->find(spare_index_);
  if (!v) return false;
  out = *v;
  return true;
}

// Recognises a range whose ends can be read without frames; on success it leaves a pending range_
// instead of values.
bool Evaluator::fast_range(const Set& set) {
  if (set.kind() != SetKind::Range) return false;
  // An end as the Set frame reads it: a leaf, or the length of an axis of
  // data at leaf indices, then made an index.
  auto end_of = [&](const TreeRef& e, std::uint64_t& out) {
    double v;
    if (e.is_leaf()) {
      Result<double> leaf = leaf_scalar(e);
      if (!leaf.ok()) return false;
      v = *leaf;
    } else if (e.code() == NodeCode::ArrayLength) {
      const auto& a = e.as<ArrayLength>();
      const Expression* variable = &a.array();
      std::span<const Expression> subscripts;
      if (variable->code() == NodeCode::Subscript) {
        subscripts = variable->as<Subscript>().subscripts();
        variable = &variable->as<Subscript>().variable();
      }
      if (!leaf_index(subscripts)) return false;
      Result<const InstanceDataValue*> data = data_of(*variable);
      if (!data.ok()) return false;
      Result<std::uint64_t> length = (*data)->array_length(spare_index_, a.axis());
      if (!length.ok()) return false;
      v = static_cast<double>(*length);
    } else {
      return false;
    }
    Result<std::uint64_t> at = to_index(v);
    if (!at.ok()) return false;
    out = *at;
    return true;
  };
  std::uint64_t start;
  std::uint64_t end;
  if (!end_of(set.start(), start) || !end_of(set.end(), end)) return false;
  values_.clear();
  // The count is zero when end is not past start: start 5 and end 3 give an empty range.
  range_ = SummedRange{start, end > start ? end - start : 0};
  return true;
}

Status Evaluator::step_set(Frame& f) {
  const Set& s = *f.set;
  switch (s.kind()) {
    case SetKind::Range: {
      if (f.stage == 0) {
        f.stage = 1;
        return push_scalar(s.start());
      }
      if (f.stage == 1) {
        // f.id holds the start index until the end has been evaluated.
        f.id = TW_TRY(to_index(scalar_));
        f.stage = 2;
        return push_scalar(s.end());
      }
      std::uint64_t end = TW_TRY(to_index(scalar_));
      // Made into values by whoever reads them (take_values()).
      values_.clear();
      range_ = SummedRange{f.id, end > f.id ? end - f.id : 0};
      pop();
      return ok_status();
    }
    case SetKind::Placeholder: {
      const InstanceDataValue* v = TW_TRY(instance_value(s.operand().as<Placeholder>()));
      values_ = values_of(*v);
      pop();
      return ok_status();
    }
    case SetKind::Element: {
      const InstanceDataValue* v = TW_TRY(element_value(s.operand().as<Element>().name()));
      values_ = values_of(*v);
      pop();
      return ok_status();
    }
    case SetKind::Subscript: {
      const auto& sub = s.operand().as<Subscript>();
      if (f.stage == 0) {
        // The variable before the subscripts. An element's value is copied:
        // evaluating the subscripts may rebind it.
        const Expression& variable = sub.variable();
        switch (variable.code()) {
          case NodeCode::Placeholder: f.data = TW_TRY(instance_value(variable.as<Placeholder>())); break;
          case NodeCode::Element:
            // The copy kept in f.source stays valid even if the subscripts rebind the element.
            f.source = *TW_TRY(element_value(variable.as<Element>().name()));
            f.data = &*f.source;
            break;
          default: return eval_error("Decision variable is not allowed in the range");
        }
        f.stage = 1;
        push_index(sub.subscripts());
        return ok_status();
      }
      // sub_array takes the part of the data at the evaluated index, and its entries become the
      // set's values.
      InstanceDataValue part = TW_TRY(f.data->sub_array(index_));
      values_ = values_of(part);
      pop();
      return ok_status();
    }
  }
  return ok_status();
}

// Produces a Function in function_. Parts without decision variables are evaluated as scalars and
// wrapped as constants; decision variables become single linear terms after their id has been
// resolved.
Status Evaluator::step_function(Frame& f) {
  const TreeRef& n = *f.node;
  auto as_scalar = [&]() -> Status {
    if (f.stage == 0) {
      f.stage = 1;
      stack_.emplace(Task::Scalar, &n);
      return ok_status();
    }
    function_ = Function::constant(scalar_);
    pop();
    return ok_status();
  };
  // Uses the id_ left by the DecisionVarId frame, with coefficient 1.
  auto single_term = [&]() {
    function_ = Function::linear(qeld::v1::Linear::single_term(id_, 1.0));
    pop();
    return ok_status();
  };
  auto push_id = [&](const TreeRef& variable, std::vector<std::uint64_t> subscripts) {
    Frame id{Task::DecisionVarId, 0, &variable};
    id.index = std::move(subscripts);
    stack_.push_back(std::move(id));
  };
  switch (n.code()) {
    case NodeCode::DecisionVar:
      if (f.stage == 1) return single_term();
      f.stage = 1;
      push_id(n, {});
      return ok_status();
    case NodeCode::Subscript: {
      const auto& s = n.as<Subscript>();
      if (f.stage == 0) {
        f.stage = 1;
        push_index(s.subscripts());
        return ok_status();
      }
      if (f.stage == 2) return single_term();
      const Expression& variable = s.variable();
      if (variable.code() == NodeCode::DecisionVar) {
        f.stage = 2;
        push_id(variable, std::move(index_));
        return ok_status();
      }
      const InstanceDataValue* v = TW_TRY(data_of(variable));
      function_ = Function::constant(TW_TRY(v->get(index_)));
      pop();
      return ok_status();
    }
    case NodeCode::BinaryOp: {
      const auto& b = n.as<BinaryOp>();
      // A Mod, or a power whose base holds no decision variable, is evaluated entirely as a
      // scalar.
      if (b.kind() == BinaryOpKind::Mod || !b.left().has_decision_var()) return as_scalar();
      if (f.stage == 0) {
        f.stage = 1;
        return push_scalar(b.right());
      }
      // At stage 2 the base or the product has already left the power in function_.
      if (f.stage == 2) {
        pop();
        return ok_status();
      }
      Result<std::uint64_t> exponent = truncate_to_usize(scalar_);
      if (!exponent.ok())
        return eval_error(
            "The exponent of the power operator must be a non-negative integer when the base contains decision "
            "variables, but got " +
            exact_whole_float_text(scalar_) + " on the base `" + plain_text(b.left()) + "`");
      if (*exponent == 0) {
        function_ = Function::constant(1.0);
        pop();
        return ok_status();
      }
      f.stage = 2;
      if (*exponent == 1) return push_function(b.left());
      // f.keep owns the product expression, so the child frame's pointer to it stays valid until
      // this frame pops.
      f.keep = power_product(b.left(), *exponent);
      return push_function(*f.keep);
    }
    case NodeCode::CommutativeOp: {
      const auto& c = n.as<CommutativeOp>();
      if (c.kind() == CommutativeOpKind::Min || c.kind() == CommutativeOpKind::Max) {
        // The check runs only on the first step, before the scalar frame is pushed.
        if (f.stage == 0 && c.has_decision_var())
          return eval_error("min and max operations are not supported for decision variables");
        return as_scalar();
      }
      const bool is_sum = c.kind() == CommutativeOpKind::Add;
      if (f.stage == 0 && is_sum && fast_addition(c)) {
        pop();
        return ok_status();
      }
      if (f.stage == 0) {
        if (is_sum) {
          // Constants and linear terms take the light fold; the first term
          // of another form goes on from it with the general addition.
          f.linear = borrow_fold();
        } else {
          f.fn = Function::constant(1.0);
        }
      } else {
        if (is_sum) {
          // Once the light fold refuses a term, it is finished into a FunctionSum and returned to
          // the pool. The refused term is then added to that sum just below, and every later term
          // goes to the sum.
          if (f.linear && !f.linear->take(function_)) {
            f.sum = std::make_unique<qeld::v1::FunctionSum>(f.linear->finish());
            give_back(std::move(f.linear));
          }
          if (f.sum) {
            if (Status s = f.sum->add(std::move(function_)); !s.ok()) return s;
          }
        } else {
          f.fn = TW_TRY(qeld::v1::mul(std::move(*f.fn), std::move(function_)));
        }
        ++f.i;
      }
      if (f.i == c.size()) {
        if (!is_sum) {
          function_ = std::move(*f.fn);
        } else if (f.linear) {
          function_ = f.linear->finish();
          give_back(std::move(f.linear));
        } else {
          function_ = std::move(*f.sum).finish();
        }
        pop();
        return ok_status();
      }
      f.stage = 1;
      return push_function(c.term(f.i));
    }
    case NodeCode::ReductionOp: return step_reduction(f, true);
    default: return as_scalar();
  }
}

// At stage 0 the variable's id range comes from the cache or the namespace. Otherwise its shape is
// evaluated and registered (stage 1). The id is then picked at f.index. Non-binary variables also
// evaluate their lower and upper bounds (stages 2 and 3), and set_bounds records them for the id.
Status Evaluator::step_decision_var_id(Frame& f) {
  const auto& v = f.node->as<DecisionVar>();
  const IdRange* range = nullptr;
  if (f.stage == 0) {
    if (auto cached = range_cache_.find(&v); cached != range_cache_.end()) {
      range = cached->second;
    } else if (Result<const IdRange*> known = in_.dvar_namespace.get(v.name()); known.ok()) {
      range = *known;
    } else {
      // First use of the name: its shape is evaluated now and only now.
      f.stage = 1;
      push_index(v.shape());
      return ok_status();
    }
  } else if (f.stage == 1) {
    if (Status s = in_.dvar_namespace.register_name(v.name(), std::move(index_), v.kind()); !s.ok()) return s;
    range = TW_TRY(in_.dvar_namespace.get(v.name()));
  }
  if (range != nullptr) {
    range_cache_.emplace(&v, range);
    // f.index holds the subscripts given by the caller; index_ served only for the shape.
    std::optional<std::uint64_t> id = range->id_at(f.index);
    if (!id) return subscript_out_of_range(v.name(), f.index, range->shape);
    f.id = *id;
    // Binary variables skip the bound evaluation entirely.
    if (v.kind() == DecisionVarKind::Binary) {
      id_ = f.id;
      pop();
      return ok_status();
    }
    // The bounds of the element, evaluated at every use.
    f.stage = 2;
    Frame lower{Task::Bound, 0, &v.lower_bound()};
    lower.index = f.index;
    stack_.push_back(std::move(lower));
    return ok_status();
  }
  if (f.stage == 2) {
    f.acc = scalar_;
    f.stage = 3;
    Frame upper{Task::Bound, 0, &v.upper_bound()};
    upper.index = f.index;
    stack_.push_back(std::move(upper));
    return ok_status();
  }
  in_.dvar_namespace.set_bounds(f.id, f.acc, scalar_);
  id_ = f.id;
  pop();
  return ok_status();
}

// At stage 1 the pushed scalar, or the leaf read in place, has already left the bound in scalar_,
// so the frame only pops.
Status Evaluator::step_bound(Frame& f) {
  if (f.stage == 1) {
    pop();
    return ok_status();
  }
  const TreeRef& bound = *f.node;
  // A placeholder with dimensions is read at the variable's subscripts (for
  // two or more as for one); anything else is a scalar expression.
  if (bound.code() == NodeCode::Placeholder && bound.as<Placeholder>().ndim() >= 1) {
    const InstanceDataValue* v = TW_TRY(instance_value(bound.as<Placeholder>()));
    scalar_ = TW_TRY(v->get(f.index));
    pop();
    return ok_status();
  }
  f.stage = 1;
  return push_scalar(bound);
}

}  // namespace tw
