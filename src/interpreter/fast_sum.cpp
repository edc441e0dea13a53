// The fast fold of sums of simple products (see term_fold.hpp): the
// operand compiled to a postfix program over numbers, run once per value.
#include <algorithm>
#include <cmath>

#include "interpreter/evaluator.hpp"
#include "interpreter/number_ops.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "qeld/v1/function.hpp"
#include "util/float_cast.hpp"

namespace tw {

namespace {

bool fast_sums = true;

}  // namespace

void set_fast_sums(bool enabled) noexcept { fast_sums = enabled; }

// One step of a program. Numbers are pushed on the value stack; a subscript
// pops its indices; Scale multiplies the product by a popped number; Var
// pops the variable's subscripts and multiplies the product by it.
struct Evaluator::Op {
  enum class Code : std::uint8_t {
    Number, Placeholder, Element, Subscript, Unary, Pow, Mod, Fold, Scale, Var, BoundData,
    // The operation with a literal right operand, kept in `number`.
    PowNumber, ModNumber, FoldNumber,
    // FoldNumber of an addition of one operand and the literal (t + 1).
    AddNumber,
    // Chosen by resolve() for what a name is bound to in this run: the
    // summed element's value, a subscript of it, a subscript of dense
    // data that stays bound, a binary variable.
    Summed, SummedSubscript, DenseSubscript, BinaryVar,
    // A variable that is not binary whose bounds are numbers: no index
    // list, no bound program.
    NumberBoundedVar,
    // The first of the steps that give the indices of a DenseSubscript or
    // BinaryVar, when each is simple (see resolve()): the step reads them in
    // place and does the subscript's work, and the run goes on after the
    // subscript.
    LeafSubscript, LeafVar,
    // The first of the steps that give the indices of a subscript of
    // jagged data when all but the last are numbers and the last is the
    // summed element: the list those numbers reach is found once per run,
    // and each value indexes it.
    JaggedRow
  };
  Code code;
  // How the step runs in this run, set by resolve(): `code`, or a narrower
  // code chosen once the checks that cannot change inside the sum passed.
  Code run = Code::Number;
  // An index read in place: Number or Summed, as it would run alone.
  Code leaf = Code::Number;
  // LeafSubscript and LeafVar: how many steps on the subscript is.
  std::uint32_t group = 0;
  // A step of an index read in place: the AddNumber and ModNumber steps
  // right after it that are part of the index.
  std::uint8_t then = 0;
  std::uint8_t kind = 0;
  std::uint32_t count = 0;
  double number = 0.0;
  const TreeRef* node = nullptr;
  // Resolved at the start of each run: a placeholder's or element's value.
  const InstanceDataValue* value = nullptr;
  // A placeholder's value, once found.
  const InstanceDataValue* found = nullptr;
  const IdRange* range = nullptr;
  // DenseSubscript and BinaryVar: the extents of the axes, `count` of them.
  const std::uint64_t* shape = nullptr;
  // DenseSubscript and JaggedRow: the numbers.
  const double* data = nullptr;
  // JaggedRow: the data, and the first node and count of the list reached;
  // `data` holds the list's numbers when its children are all leaves.
  const NestedVec* nested = nullptr;
  NestedVec::NodeId row_first = 0;
  std::uint64_t row_size = 0;
  // JaggedRow: how many steps on the summed element's step is.
  std::uint32_t last = 0;
  // Var of a variable that is not binary: its bounds.
  std::vector<Op> lower;
  std::vector<Op> upper;
};

struct Evaluator::Program {
  std::vector<Op> ops;
  qeld::v1::Form form = qeld::v1::Form::Constant;
  // The leading number factors that do not read the summed element: the
  // same for every value, so run once per sum. ops[0, invariant) are theirs.
  std::size_t invariant = 0;
  // The most numbers on the stack at once, a bound's run included.
  std::size_t depth = 0;
  // Whether a step, a bound's included, reads a subscript of the summed
  // element's value.
  bool reads_summed_data = false;
};

namespace {

constexpr std::uint8_t kThenAdd = 1;
constexpr std::uint8_t kThenMod = 2;

}  // namespace

Evaluator::Evaluator(Interpreter& interpreter) : in_(interpreter) {}
Evaluator::~Evaluator() = default;

namespace {

// Post-order compilation of a number-valued expression without recursion;
// false for anything the program does not cover (reductions, array
// lengths, decision variables).
template <class OpT>
bool compile_number(const TreeRef& root, std::vector<OpT>& out) {
  using Code = typename OpT::Code;
  std::vector<std::pair<const TreeRef*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    auto [node, children_done] = stack.back();
    stack.pop_back();
    const TreeRef& n = *node;
    OpT op{};
    op.node = node;
    switch (n.code()) {
      case NodeCode::NumberLit: {
        NumericValue v = n.number();
        if (v.is_float()) {
          op.number = v.as_float();
        } else {
          Result<double> f = int_to_float(v.as_integer());
          if (!f.ok()) return false;
          op.number = *f;
        }
        op.code = Code::Number;
        out.push_back(std::move(op));
        continue;
      }
      case NodeCode::Placeholder:
        op.code = Code::Placeholder;
        out.push_back(std::move(op));
        continue;
      case NodeCode::Element:
        op.code = Code::Element;
        out.push_back(std::move(op));
        continue;
      default: break;
    }
    if (children_done) {
      switch (n.code()) {
        case NodeCode::Subscript:
          op.code = Code::Subscript;
          op.count = static_cast<std::uint32_t>(n.as<Subscript>().subscripts().size());
          break;
        case NodeCode::UnaryOp:
          op.code = Code::Unary;
          op.kind = n.kind_value();
          break;
        case NodeCode::BinaryOp:
          op.code = n.as<BinaryOp>().kind() == BinaryOpKind::Pow ? Code::Pow : Code::Mod;
          break;
        default:
          op.code = Code::Fold;
          op.kind = n.kind_value();
          op.count = static_cast<std::uint32_t>(n.as<CommutativeOp>().size());
          break;
      }
      // A literal last operand (t + 1, i % n) is the number on top of the
      // stack: kept in the step instead of pushed and popped.
      if (op.code != Code::Unary && op.code != Code::Subscript && (op.code != Code::Fold || op.count > 0) &&
          out.back().code == Code::Number) {
        op.number = out.back().number;
        op.code = op.code == Code::Pow   ? Code::PowNumber
                  : op.code == Code::Mod ? Code::ModNumber
                  : op.count == 2 && static_cast<CommutativeOpKind>(op.kind) == CommutativeOpKind::Add
                      ? Code::AddNumber
                      : Code::FoldNumber;
        out.pop_back();
      }
      out.push_back(std::move(op));
      continue;
    }
    stack.push_back({node, true});
    switch (n.code()) {
      case NodeCode::Subscript: {
        const auto& s = n.as<Subscript>();
        if (s.variable().code() != NodeCode::Placeholder && s.variable().code() != NodeCode::Element) return false;
        if (s.subscripts().size() > UINT32_MAX) return false;
        for (std::size_t k = s.subscripts().size(); k-- > 0;) stack.push_back({&s.subscripts()[k], false});
        break;
      }
      case NodeCode::UnaryOp: stack.push_back({&n.as<UnaryOp>().operand(), false}); break;
      case NodeCode::BinaryOp:
        stack.push_back({&n.as<BinaryOp>().right(), false});
        stack.push_back({&n.as<BinaryOp>().left(), false});
        break;
      case NodeCode::CommutativeOp: {
        const auto& c = n.as<CommutativeOp>();
        if (c.size() > UINT32_MAX) return false;
        for (std::size_t k = c.size(); k-- > 0;) stack.push_back({&c.term(k), false});
        break;
      }
      default: return false;
    }
  }
  return true;
}

// One number as an index on an axis of `extent`, by the index rule; false
// where it is negative or NaN or the index is out of range.
inline bool axis_index(double v, std::uint64_t extent, std::uint64_t& index) {
  if (v >= 0.0 && v < 4294967296.0) {
    // The common case, in one conversion instruction.
    index = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  } else {
    if (v < 0.0 || v != v) return false;
    index = saturating_trunc<std::uint64_t>(v);
  }
  return index < extent;
}

// The `count` numbers at `at` as an index into `shape` (of `count` axes),
// to a flat offset.
inline bool flat_offset(const double* at, std::uint32_t count, const std::uint64_t* shape, std::uint64_t& offset) {
  offset = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint64_t index;
    if (!axis_index(at[k], shape[k], index)) return false;
    offset = offset * shape[k] + index;
  }
  return true;
}

// The most numbers a run of `ops` holds on the stack at once, a bound's
// run included.
template <class OpT>
std::size_t stack_depth(const std::vector<OpT>& ops) {
  using Code = typename OpT::Code;
  std::size_t depth = 0;
  std::size_t most = 0;
  for (const OpT& op : ops) {
    switch (op.code) {
      case Code::Number:
      case Code::Placeholder:
      case Code::Element:
      case Code::BoundData: ++depth; break;
      case Code::Subscript:
      case Code::Fold: depth = depth - op.count + 1; break;
      case Code::FoldNumber: depth = depth - (op.count - 1) + 1; break;
      case Code::Pow:
      case Code::Mod:
      case Code::Scale: --depth; break;
      case Code::Var:
        // The bounds run once the subscripts are popped.
        depth -= op.count;
        most = std::max(most, depth + std::max(stack_depth(op.lower), stack_depth(op.upper)));
        break;
      default: break;
    }
    most = std::max(most, depth);
  }
  return most;
}

// fmod, without the library call for integers, the common case of an
// index taken modulo a length: the same value, the sign of a zero included.
double mod_rest(double x, double y);

inline double mod(double x, double y) {
  // No multiple of y to take off: x itself (t % n, t + 1 < n); exact for
  // any x, as fmod is.
  if (std::fabs(x) < std::fabs(y)) return x;
  return mod_rest(x, y);
}

double mod_rest(double x, double y) {
  // A zero (n % n), with the sign of x.
  if (std::fabs(x) == std::fabs(y) && y != 0.0 && std::isfinite(y)) return std::copysign(0.0, x);
  constexpr double kExact = 9007199254740992.0;  // 2^53: integers up to it convert exactly
  if (std::fabs(x) < kExact && std::fabs(y) < kExact && y != 0.0) {
    const auto xi = static_cast<std::int64_t>(x);
    const auto yi = static_cast<std::int64_t>(y);
    if (static_cast<double>(xi) == x && static_cast<double>(yi) == y) {
      const auto r = static_cast<double>(xi % yi);
      return r == 0.0 ? std::copysign(0.0, x) : r;
    }
  }
  return std::fmod(x, y);
}

// A bound of a variable that is not binary: a placeholder with dimensions
// read at the variable's subscripts, or a number-valued expression.
template <class OpT>
bool compile_bound(const TreeRef& bound, std::vector<OpT>& out) {
  if (bound.code() == NodeCode::Placeholder && bound.as<Placeholder>().ndim() >= 1) {
    OpT op{};
    op.code = OpT::Code::BoundData;
    op.node = &bound;
    out.push_back(std::move(op));
    return true;
  }
  return compile_number(bound, out);
}

}  // namespace

const Evaluator::Program* Evaluator::compiled(const ReductionOp& reduction) {
  auto [at, fresh] = programs_.try_emplace(&reduction);
  if (!fresh) return at->second.get();
  auto program = std::make_unique<Program>();
  const Expression& operand = reduction.operand();
  std::vector<const TreeRef*> factors;
  if (operand.code() == NodeCode::CommutativeOp && operand.as<CommutativeOp>().is_product()) {
    const auto& product = operand.as<CommutativeOp>();
    for (std::size_t k = 0; k < product.size(); ++k) factors.push_back(&product.term(k));
  } else {
    factors.push_back(&operand);
  }
  int variables = 0;
  const std::string& summed = reduction.index().as<Element>().name();
  auto reads_summed = [&](const Op& op) {
    const TreeRef* element = op.code == Op::Code::Element ? op.node
                             : op.code == Op::Code::Subscript ? &op.node->as<Subscript>().variable()
                                                              : nullptr;
    return element != nullptr && element->code() == NodeCode::Element && element->as<Element>().name() == summed;
  };
  bool leading = true;
  for (const TreeRef* factor : factors) {
    if (!factor->has_decision_var()) {
      const std::size_t begin = program->ops.size();
      if (!compile_number(*factor, program->ops)) return nullptr;
      program->ops.push_back(Op{Op::Code::Scale});
      leading = leading && std::none_of(program->ops.begin() + static_cast<std::ptrdiff_t>(begin),
                                        program->ops.end(), reads_summed);
      if (leading) program->invariant = program->ops.size();
      continue;
    }
    leading = false;
    const TreeRef* variable = factor;
    std::uint32_t count = 0;
    if (factor->code() == NodeCode::Subscript) {
      const auto& s = factor->as<Subscript>();
      variable = &s.variable();
      for (const Expression& e : s.subscripts()) {
        if (!compile_number(e, program->ops)) return nullptr;
      }
      count = static_cast<std::uint32_t>(s.subscripts().size());
    }
    if (variable->code() != NodeCode::DecisionVar || ++variables > 2) return nullptr;
    Op var{Op::Code::Var};
    var.count = count;
    var.node = factor;
    const auto& v = variable->as<DecisionVar>();
    if (v.kind() != DecisionVarKind::Binary &&
        !(compile_bound(v.lower_bound(), var.lower) && compile_bound(v.upper_bound(), var.upper)))
      return nullptr;
    program->ops.push_back(std::move(var));
  }
  program->depth = stack_depth(program->ops);
  auto subscripts_summed = [&](const Op& op) {
    return op.code == Op::Code::Subscript && reads_summed(op);
  };
  for (const Op& op : program->ops) {
    program->reads_summed_data = program->reads_summed_data || subscripts_summed(op) ||
                                 std::any_of(op.lower.begin(), op.lower.end(), subscripts_summed) ||
                                 std::any_of(op.upper.begin(), op.upper.end(), subscripts_summed);
  }
  program->form = variables == 0 ? qeld::v1::Form::Constant
                  : variables == 1 ? qeld::v1::Form::Linear
                                   : qeld::v1::Form::Quadratic;
  at->second = std::move(program);
  return at->second.get();
}

namespace {

// The steps right before ops[end] that give one index when it is a leaf,
// perhaps plus a literal, then perhaps the remainder of a literal (t + 1,
// (t + 1) % n): the leaf's step and what follows it; false when there is
// no step for the leaf.
template <class OpT>
bool index_leaf(const std::vector<OpT>& ops, std::size_t end, std::size_t& leaf, std::uint8_t& then) {
  std::size_t at = end;
  then = 0;
  if (at > 0 && ops[at - 1].run == OpT::Code::ModNumber) {
    then |= kThenMod;
    --at;
  }
  if (at > 0 && ops[at - 1].run == OpT::Code::AddNumber) {
    then |= kThenAdd;
    --at;
  }
  if (at == 0) return false;
  leaf = at - 1;
  return true;
}

}  // namespace

void Evaluator::jagged_row(std::vector<Op>& ops, std::size_t p) {
  // Only a full index of jagged data reads a number; anything else fails
  // at every value, as the general reading meets it.
  const Op& op = ops[p];
  if (op.value->kind() != InstanceDataValue::Kind::JaggedArray || op.count == 0) return;
  const JaggedArray& jagged = op.value->as_jagged();
  if (jagged.dim != op.count) return;
  std::size_t last;
  std::uint8_t then;
  if (!index_leaf(ops, p, last, then) || ops[last].run != Op::Code::Summed || last < op.count - 1) return;
  const std::size_t first = last - (op.count - 1);
  // The list the leading indices reach is the same at every value: the
  // body binds nothing. Where they reach none, every value fails, and the
  // general reading is left to say so.
  const NestedVec& data = jagged.data;
  NestedVec::NodeId node = NestedVec::kRoot;
  for (std::size_t k = first; k < last; ++k) {
    if (ops[k].run != Op::Code::Number) return;
    const double v = ops[k].number;
    if (v < 0.0 || v != v) return;
    const auto index = saturating_trunc<std::uint64_t>(v);
    if (data.is_leaf(node) || index >= data.size(node)) return;
    node = data.child(node, index);
  }
  if (data.is_leaf(node)) return;
  Op& head = ops[first];
  head.run = Op::Code::JaggedRow;
  head.group = static_cast<std::uint32_t>(p - first);
  head.nested = &data;
  head.row_first = data.child(node, 0);
  head.row_size = data.size(node);
  // A row of numbers alone, the common case, is read without its nodes.
  const std::optional<std::span<const double>> numbers = data.leaf_row(node);
  head.data = numbers ? numbers->data() : nullptr;
  head.last = static_cast<std::uint32_t>(last - first);
  // The summed element's own step says what follows it.
  ops[last].then = then;
}

bool Evaluator::resolve(Program& program, const std::string& summed) {
  // A variable met for the first time is left to the general path, which
  // registers it at the point of the sum where it meets it.
  // Every name is looked up once per run; the body binds nothing, so what
  // is bound now stays bound for the whole sum, and only the summed
  // element's value changes. Instance data and the other elements' values
  // therefore pass or fail their kind and dimension checks at every value
  // as they do here, and every step runs at every value: a check that
  // fails here fails the first value, and the general path takes the sum
  // either way.
  // Instance data stays as it is for the whole evaluation, and so does a
  // variable's id block once registered: both are looked up by name once
  // and kept in the step; elements are bound anew from run to run.
  auto data = [&](Op& op, const std::string& name) -> const InstanceDataValue* {
    if (op.found == nullptr) {
      auto found = in_.instance_data.find(name);
      if (found != in_.instance_data.end()) op.found = &found->second;
    }
    return op.found;
  };
  auto element = [&](const std::string& name) -> const InstanceDataValue* {
    auto found = in_.element_stack.find(name);
    return found == in_.element_stack.end() ? nullptr : &found->second;
  };
  auto is_number = [](const std::vector<Op>& bound) { return bound.size() == 1 && bound[0].run == Op::Code::Number; };
  auto resolve_ops = [&](std::vector<Op>& ops, auto& self) -> bool {
    for (Op& op : ops) {
      op.run = op.code;
      switch (op.code) {
        case Op::Code::Placeholder:
        case Op::Code::Element: {
          const bool placeholder = op.code == Op::Code::Placeholder;
          if (!placeholder && op.node->as<Element>().name() == summed) {
            op.run = Op::Code::Summed;
            continue;
          }
          const InstanceDataValue* v =
              placeholder ? data(op, op.node->as<Placeholder>().name()) : element(op.node->as<Element>().name());
          if (v == nullptr || (placeholder && v->dimension() != op.node->as<Placeholder>().ndim()) ||
              v->kind() != InstanceDataValue::Kind::Scalar)
            return false;
          op.run = Op::Code::Number;
          op.number = v->as_scalar();
          continue;
        }
        case Op::Code::BoundData: {
          const auto& p = op.node->as<Placeholder>();
          op.value = data(op, p.name());
          if (op.value == nullptr || op.value->dimension() != p.ndim()) return false;
          continue;
        }
        case Op::Code::Subscript: {
          const Expression& variable = op.node->as<Subscript>().variable();
          if (variable.code() == NodeCode::Element && variable.as<Element>().name() == summed) {
            op.run = Op::Code::SummedSubscript;
            continue;
          }
          const bool placeholder = variable.code() == NodeCode::Placeholder;
          op.value =
              placeholder ? data(op, variable.as<Placeholder>().name()) : element(variable.as<Element>().name());
          if (op.value == nullptr) return false;
          if (placeholder && op.value->dimension() != variable.as<Placeholder>().ndim()) return false;
          if (op.value->kind() == InstanceDataValue::Kind::Array) {
            // Dense data, the common case, read without an index list.
            const DenseArray& a = op.value->as_array();
            if (a.shape.size() != op.count) return false;
            op.run = Op::Code::DenseSubscript;
            op.shape = a.shape.data();
            op.data = a.data.data();
          }
          continue;
        }
        case Op::Code::Var: {
          const TreeRef& factor = *op.node;
          const TreeRef& variable =
              factor.code() == NodeCode::Subscript ? factor.as<Subscript>().variable() : factor;
          const auto& v = variable.as<DecisionVar>();
          if (op.range == nullptr) {
            Result<const IdRange*> range = in_.dvar_namespace.get(v.name());
            if (!range.ok()) return false;
            op.range = *range;
          }
          // The bounds were compiled for the node's kind.
          if ((op.range->kind == DecisionVarKind::Binary) != (v.kind() == DecisionVarKind::Binary) ||
              !self(op.lower, self) || !self(op.upper, self))
            return false;
          if (op.range->kind == DecisionVarKind::Binary) {
            // No bounds to read at the subscripts: no index list either.
            if (op.range->shape.size() != op.count) return false;
            op.run = Op::Code::BinaryVar;
            op.shape = op.range->shape.data();
          } else if (op.range->shape.size() == op.count && is_number(op.lower) && is_number(op.upper)) {
            op.run = Op::Code::NumberBoundedVar;
            op.shape = op.range->shape.data();
          }
          continue;
        }
        default: continue;
      }
    }
    return true;
  };
  if (!resolve_ops(program.ops, resolve_ops)) return false;
  // The indices right before a subscript are its own when each is a
  // number or the summed element, perhaps plus a literal, then perhaps the
  // remainder of a literal (t + 1, (t + 1) % n). Leading factors end with a
  // Scale, so no group reaches across the boundary of the part run once
  // per sum.
  std::vector<Op>& ops = program.ops;
  auto is_leaf = [](const Op& o) { return o.run == Op::Code::Number || o.run == Op::Code::Summed; };
  for (std::size_t p = 0; p < ops.size(); ++p) {
    Op& op = ops[p];
    if (op.run == Op::Code::Subscript) {
      jagged_row(ops, p);
      continue;
    }
    if ((op.run != Op::Code::DenseSubscript && op.run != Op::Code::BinaryVar) || op.count == 0) continue;
    std::size_t first = p;
    std::uint32_t axes = 0;
    for (; axes < op.count; ++axes) {
      std::size_t leaf;
      std::uint8_t then;
      if (!index_leaf(ops, first, leaf, then) || !is_leaf(ops[leaf])) break;
      first = leaf;
      // Read only within a group.
      ops[first].then = then;
    }
    if (axes < op.count) continue;
    for (std::size_t k = first; k < p; ++k) ops[k].leaf = ops[k].run;
    ops[first].run = op.run == Op::Code::DenseSubscript ? Op::Code::LeafSubscript : Op::Code::LeafVar;
    ops[first].group = static_cast<std::uint32_t>(p - first);
  }
  return true;
}

// Inlined into the loop over the values of a sum, where it runs once a term.
[[gnu::always_inline]] inline double* Evaluator::run_steps(std::span<const Op> ops, SimpleProduct& product,
                                                          const std::vector<std::uint64_t>* subscripts, double* top) {
  // `top` is one past the last number on the stack, whose room the
  // program's depth has made.
  auto pop_indices = [&](std::uint32_t count, std::vector<std::uint64_t>& out) {
    out.clear();
    for (const double* at = top - count; at < top; ++at) {
      const double v = *at;
      if (v < 0.0 || v != v) return false;
      out.push_back(saturating_trunc<std::uint64_t>(v));
    }
    top -= count;
    return true;
  };
  // A subscript of data that is not dense (or of the summed element).
  auto read = [&](const InstanceDataValue& value, std::uint32_t count) {
    if (value.kind() == InstanceDataValue::Kind::Array) {
      const DenseArray& a = value.as_array();
      std::uint64_t at;
      if (a.shape.size() != count || !flat_offset(top - count, count, a.shape.data(), at)) return false;
      top -= count;
      *top++ = a.data[at];
      return true;
    }
    if (!pop_indices(count, program_index_)) return false;
    std::optional<double> v = value.find(program_index_);
    if (!v) return false;
    *top++ = *v;
    return true;
  };
  // The `count` indices that the steps from `at` give, read in place, to a
  // flat offset.
  auto leaf_offset = [&](const Op* at, std::uint32_t count, const std::uint64_t* shape, std::uint64_t& offset) {
    offset = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const Op& leaf = *at++;
      double v = leaf.number;
      if (leaf.leaf == Op::Code::Summed) {
        if (!summed_is_scalar_) return false;
        v = summed_;
      }
      if (leaf.then & kThenAdd) v = fold_step(CommutativeOpKind::Add, -0.0 + v, (at++)->number);
      if (leaf.then & kThenMod) v = mod(v, (at++)->number);
      std::uint64_t index;
      if (!axis_index(v, shape[k], index)) return false;
      offset = offset * shape[k] + index;
    }
    return true;
  };
  for (const Op* next = ops.data(), *end = next + ops.size(); next != end; ++next) {
    const Op& op = *next;
    switch (op.run) {
      case Op::Code::JaggedRow: {
        // As pop_indices and NestedVec::walk read the last index.
        // The summed element's step says what follows it; the operands
        // are the steps after it, read with a cursor of their own.
        const Op* leaf = next + op.last;
        const std::uint8_t then = leaf->then;
        if (!summed_is_scalar_) return nullptr;
        double v = summed_;
        if (then & kThenAdd) v = fold_step(CommutativeOpKind::Add, -0.0 + v, (++leaf)->number);
        if (then & kThenMod) v = mod(v, (++leaf)->number);
        std::uint64_t index;
        if (!axis_index(v, op.row_size, index)) return nullptr;
        if (op.data != nullptr) {
          *top++ = op.data[index];
          next += op.group;
          break;
        }
        const NestedVec::NodeId node = op.row_first + index;
        if (!op.nested->is_leaf(node)) return nullptr;
        *top++ = op.nested->value(node);
        next += op.group;
        break;
      }
      case Op::Code::LeafSubscript: {
        const Op& subscript = next[op.group];
        std::uint64_t at;
        if (!leaf_offset(next, subscript.count, subscript.shape, at)) return nullptr;
        *top++ = subscript.data[at];
        next += op.group;
        break;
      }
      case Op::Code::LeafVar: {
        const Op& var = next[op.group];
        std::uint64_t at;
        if (!leaf_offset(next, var.count, var.shape, at) || !product.times_variable(var.range->start + at))
          return nullptr;
        next += op.group;
        break;
      }
      case Op::Code::Number: *top++ = op.number; break;
      case Op::Code::Summed:
        if (!summed_is_scalar_) return nullptr;
        *top++ = summed_;
        break;
      case Op::Code::DenseSubscript: {
        std::uint64_t at;
        top -= op.count;
        if (!flat_offset(top, op.count, op.shape, at)) return nullptr;
        *top++ = op.data[at];
        break;
      }
      case Op::Code::Subscript:
        if (!read(*op.value, op.count)) return nullptr;
        break;
      case Op::Code::SummedSubscript:
        if (!read(*current_, op.count)) return nullptr;
        break;
      case Op::Code::BoundData: {
        std::optional<double> v = op.value->find(*subscripts);
        if (!v) return nullptr;
        *top++ = *v;
        break;
      }
      case Op::Code::Unary: top[-1] = apply_unary(static_cast<UnaryOpKind>(op.kind), top[-1]); break;
      case Op::Code::Pow:
        --top;
        top[-1] = std::pow(top[-1], *top);
        break;
      case Op::Code::Mod:
        --top;
        top[-1] = mod(top[-1], *top);
        break;
      case Op::Code::AddNumber: top[-1] = fold_step(CommutativeOpKind::Add, -0.0 + top[-1], op.number); break;
      case Op::Code::PowNumber: top[-1] = std::pow(top[-1], op.number); break;
      case Op::Code::ModNumber: top[-1] = mod(top[-1], op.number); break;
      case Op::Code::Fold:
      case Op::Code::FoldNumber: {
        const auto kind = static_cast<CommutativeOpKind>(op.kind);
        const std::uint32_t count = op.run == Op::Code::Fold ? op.count : op.count - 1;
        double acc = fold_start(kind);
        for (const double* at = top - count; at < top; ++at) acc = fold_step(kind, acc, *at);
        if (op.run == Op::Code::FoldNumber) acc = fold_step(kind, acc, op.number);
        top -= count;
        *top++ = acc;
        break;
      }
      case Op::Code::Scale: product.times_number(*--top); break;
      case Op::Code::BinaryVar: {
        std::uint64_t at;
        top -= op.count;
        if (!flat_offset(top, op.count, op.shape, at) || !product.times_variable(op.range->start + at)) return nullptr;
        break;
      }
      case Op::Code::NumberBoundedVar: {
        // As pop_indices and IdRange::id_at read the subscripts.
        std::uint64_t at;
        top -= op.count;
        if (!flat_offset(top, op.count, op.shape, at)) return nullptr;
        const std::uint64_t id = op.range->start + at;
        in_.dvar_namespace.set_bounds(id, op.lower[0].number, op.upper[0].number);
        if (!product.times_variable(id)) return nullptr;
        break;
      }
      case Op::Code::Var: {
        // Bound programs hold no Var, so this buffer is free here.
        std::vector<std::uint64_t>& index = var_index_;
        if (!pop_indices(op.count, index)) return nullptr;
        std::optional<std::uint64_t> id = op.range->id_at(index);
        if (!id) return nullptr;
        // A bound that is a number needs no program run; a bound's run
        // leaves its number on top of this stack.
        auto bound = [&](const std::vector<Op>& program, double& out) {
          if (program.size() == 1 && program[0].run == Op::Code::Number) {
            out = program[0].number;
            return true;
          }
          SimpleProduct unused;
          const double* end = run_program(program, unused, &index, top);
          if (end == nullptr) return false;
          out = end[-1];
          return true;
        };
        double lower, upper;
        if (!bound(op.lower, lower) || !bound(op.upper, upper)) return nullptr;
        in_.dvar_namespace.set_bounds(*id, lower, upper);
        if (!product.times_variable(*id)) return nullptr;
        break;
      }
      // Placeholders and elements are numbers or Summed once resolved.
      case Op::Code::Placeholder:
      case Op::Code::Element: return nullptr;
    }
  }
  return top;
}

double* Evaluator::run_program(std::span<const Op> ops, SimpleProduct& product,
                               const std::vector<std::uint64_t>* subscripts, double* top) {
  return run_steps(ops, product, subscripts, top);
}

bool Evaluator::row_terms(std::span<const Op> ops, RowTerms& out) {
  // A read of the summed element's value, or of a row of numbers at it.
  auto read_at = [&](std::size_t at, RowRead& read, std::size_t& next) {
    const Op& op = ops[at];
    if (op.run == Op::Code::Summed) {
      read = RowRead{};
      next = at + 1;
      return true;
    }
    if (op.run != Op::Code::JaggedRow || op.data == nullptr || ops[at + op.last].then != 0) return false;
    read = RowRead{op.data, op.row_size};
    next = at + op.group + 1;
    return true;
  };
  out.factors.clear();
  std::size_t at = 0;
  while (at < ops.size()) {
    std::size_t next;
    RowFactor factor;
    if (ops[at].run == Op::Code::Number) {
      factor.number = true;
      factor.value = ops[at].number;
      next = at + 1;
    } else if (!read_at(at, factor.read, next)) {
      return false;
    }
    if (next >= ops.size()) return false;
    const Op& op = ops[next];
    if (op.run == Op::Code::Scale) {
      out.factors.push_back(factor);
      at = next + 1;
      continue;
    }
    // The variable, last: at one index, read from the summed element.
    if (factor.number || next + 1 != ops.size() || op.count != 1 ||
        (op.run != Op::Code::NumberBoundedVar && op.run != Op::Code::BinaryVar))
      return false;
    out.index = factor.read;
    out.variable = &op;
    return true;
  }
  return false;
}

bool Evaluator::sum_rows(const RowTerms& rows, const SimpleProduct& start, const SummedRange& range, TermFold& fold) {
  // Everything the loop reads but the summed value, taken out once: the
  // fold's and the bounds' stores may move memory, so the compiler would
  // read these again at every term.
  const Op& variable = *rows.variable;
  const bool bounded = variable.run == Op::Code::NumberBoundedVar;
  const double lower = bounded ? variable.lower[0].number : 0.0;
  const double upper = bounded ? variable.upper[0].number : 0.0;
  const std::uint64_t extent = variable.shape[0];
  const std::uint64_t first_id = variable.range->start;
  const RowRead index_read = rows.index;
  const RowFactor* const factors = rows.factors.data();
  const std::size_t factor_count = rows.factors.size();
  const double leading = start.constant;
  Namespace& names = in_.dvar_namespace;
  auto read = [](const RowRead& r, double summed, double& out) {
    if (r.data == nullptr) {
      out = summed;
      return true;
    }
    std::uint64_t index;
    if (!axis_index(summed, r.size, index)) return false;
    out = r.data[index];
    return true;
  };
  for (std::uint64_t k = 0; k < range.count; ++k) {
    poll_.tick();
    const auto summed = static_cast<double>(range.start + k);
    // The leading factors' product, a number: built afresh, its form known
    // here, so that the product's steps need no look at it.
    SimpleProduct product;
    product.constant = leading;
    for (std::size_t f = 0; f < factor_count; ++f) {
      const RowFactor& factor = factors[f];
      double v = factor.value;
      if (!factor.number && !read(factor.read, summed, v)) return false;
      product.times_number(v);
    }
    double v;
    std::uint64_t at;
    if (!read(index_read, summed, v) || !axis_index(v, extent, at)) return false;
    const std::uint64_t id = first_id + at;
    if (bounded) names.set_bounds(id, lower, upper);
    if (!product.times_variable(id)) return false;
    fold.add(product);
  }
  return true;
}

bool Evaluator::fast_sum(Frame& f, const ReductionOp& reduction, const SummedRange* range) {
  if (!fast_sums) return false;
  const Program* found = compiled(reduction);
  if (found == nullptr) return false;
  Program& program = *programs_[&reduction];
  // A range's values are numbers made here, one at a time: nothing to
  // read a subscript of.
  if (range != nullptr && program.reads_summed_data) return false;
  const std::string& name = reduction.index().as<Element>().name();
  const std::size_t count = range != nullptr ? range->count : f.values.size();
  if (count == 0) {
    function_ = qeld::v1::Function::constant(0.0);
    return true;
  }
  // The summed element's k-th value: a range's made as the set makes it.
  auto select = [&](std::size_t k) {
    if (range != nullptr) {
      summed_is_scalar_ = true;
      summed_ = static_cast<double>(range->start + k);
      return;
    }
    current_ = &f.values[k];
    summed_is_scalar_ = current_->kind() == InstanceDataValue::Kind::Scalar;
    summed_ = summed_is_scalar_ ? current_->as_scalar() : 0.0;
  };
  // The general path binds the name and unbinds it at the end. Nothing
  // here reads the binding (resolve() takes the name for the summed
  // element before any lookup, in bounds too), so only the unbinding is
  // seen: an outer binding of the same name is gone after the sum.
  struct Unbind {
    Evaluator& e;
    const std::string& name;
    ~Unbind() { e.unbind(name); }
  } unbind_at_end{*this, name};
  if (!resolve(program, name)) return false;
  select(0);
  // Products are built factor by factor in order, so the leading factors'
  // product is where every term's starts.
  SimpleProduct start;
  // Never empty: a null top means failure.
  if (program_stack_.size() < program.depth + 1) program_stack_.resize(program.depth + 1);
  double* const base = program_stack_.data();
  const std::span<const Op> ops(program.ops);
  const std::span<const Op> leading = ops.first(program.invariant);
  const std::span<const Op> rest = ops.subspan(program.invariant);
  if (run_program(leading, start, nullptr, base) == nullptr) return false;
  QuadraticFold* parent = parent_fold();
  TermFold fold(program.form, parent, &term_buffers_);
  if (parent != nullptr && program.form == qeld::v1::Form::Quadratic) {
    // Room for the records still to come if the sums around this one are
    // as long as it is, made once instead of by doubling.
    std::size_t expected = count;
    for (std::size_t k = stack_.size() - 1; k-- > 0;) {
      const Frame& outer = stack_[k];
      if (outer.task != Task::Function || outer.stage != 4 || outer.node->code() != NodeCode::ReductionOp ||
          outer.sum_of_sums == nullptr)
        break;
      if (__builtin_mul_overflow(expected, outer.values.size() - outer.i, &expected)) {
        expected = SIZE_MAX;
        break;
      }
    }
    parent->expect(expected);
  }
  if (range != nullptr && program.form == qeld::v1::Form::Linear && start.form == qeld::v1::Form::Constant &&
      row_terms(rest, row_terms_)) {
    if (!sum_rows(row_terms_, start, *range, fold)) return false;
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      poll_.tick();
      select(k);
      SimpleProduct product = start;
      if (run_steps(rest, product, nullptr, base) == nullptr) return false;
      fold.add(product);
    }
  }
  if (program.form == qeld::v1::Form::Quadratic && parent != nullptr) {
    fold_ = std::make_unique<QuadraticFold>(std::move(fold).take_quadratic());
  } else {
    function_ = std::move(fold).finish();
  }
  return true;
}

}  // namespace tw
