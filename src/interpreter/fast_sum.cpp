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
  enum class Code : std::uint8_t { Number, Placeholder, Element, Subscript, Unary, Pow, Mod, Fold, Scale, Var, BoundData };
  Code code;
  std::uint8_t kind = 0;
  std::uint32_t count = 0;
  double number = 0.0;
  const TreeRef* node = nullptr;
  // Resolved at the start of each run: a placeholder's or element's value.
  const InstanceDataValue* value = nullptr;
  const IdRange* range = nullptr;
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
};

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

// The top `count` numbers of the stack as an index into `shape`, by the
// index rule, to a flat offset; empty where a number is negative or NaN or
// the index is out of range. The stack is left as it is.
std::optional<std::uint64_t> flat_offset(const std::vector<double>& stack, std::uint32_t count,
                                         const std::vector<std::uint64_t>& shape) {
  if (count != shape.size()) return std::nullopt;
  const double* top = stack.data() + (stack.size() - count);
  std::uint64_t offset = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const double v = top[k];
    std::uint64_t index;
    if (v >= 0.0 && v < 4294967296.0) {
      // The common case, in one conversion instruction.
      index = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    } else {
      if (v < 0.0 || v != v) return std::nullopt;
      index = saturating_trunc<std::uint64_t>(v);
    }
    if (index >= shape[k]) return std::nullopt;
    offset = offset * shape[k] + index;
  }
  return offset;
}

// fmod, without the library call for integers, the common case of an
// index taken modulo a length: the same value, the sign of a zero included.
double mod(double x, double y) {
  // No multiple of y to take off: x itself (t % n, t + 1 < n), or a zero
  // (n % n); exact for any x, as fmod is.
  if (std::fabs(x) < std::fabs(y)) return x;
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
  program->form = variables == 0 ? qeld::v1::Form::Constant
                  : variables == 1 ? qeld::v1::Form::Linear
                                   : qeld::v1::Form::Quadratic;
  at->second = std::move(program);
  return at->second.get();
}

bool Evaluator::resolve(Program& program) {
  // A variable met for the first time is left to the general path, which
  // registers it at the point of the sum where it meets it.
  // Every name is looked up once per run; the body binds nothing, so what
  // is bound now stays bound, and only the summed element's value changes,
  // in place.
  auto data = [&](const std::string& name) -> const InstanceDataValue* {
    auto found = in_.instance_data.find(name);
    return found == in_.instance_data.end() ? nullptr : &found->second;
  };
  auto element = [&](const std::string& name) -> const InstanceDataValue* {
    auto found = in_.element_stack.find(name);
    return found == in_.element_stack.end() ? nullptr : &found->second;
  };
  auto resolve_ops = [&](std::vector<Op>& ops, auto& self) -> bool {
    for (Op& op : ops) {
      switch (op.code) {
        case Op::Code::Placeholder:
        case Op::Code::BoundData: op.value = data(op.node->as<Placeholder>().name()); break;
        case Op::Code::Element: op.value = element(op.node->as<Element>().name()); break;
        case Op::Code::Subscript: {
          const Expression& variable = op.node->as<Subscript>().variable();
          op.value = variable.code() == NodeCode::Placeholder ? data(variable.as<Placeholder>().name())
                                                              : element(variable.as<Element>().name());
          break;
        }
        case Op::Code::Var: {
          const TreeRef& factor = *op.node;
          const TreeRef& variable =
              factor.code() == NodeCode::Subscript ? factor.as<Subscript>().variable() : factor;
          Result<const IdRange*> range = in_.dvar_namespace.get(variable.as<DecisionVar>().name());
          if (!range.ok() || !self(op.lower, self) || !self(op.upper, self)) return false;
          op.range = *range;
          continue;
        }
        default: continue;
      }
      if (op.value == nullptr) return false;
    }
    return true;
  };
  return resolve_ops(program.ops, resolve_ops);
}

bool Evaluator::run_program(std::span<const Op> ops, SimpleProduct& product,
                            const std::vector<std::uint64_t>* subscripts) {
  std::vector<double>& stack = program_stack_;
  // The top `count` numbers as indices, by the index rule.
  auto pop_indices = [&](std::uint32_t count, std::vector<std::uint64_t>& out) {
    out.clear();
    for (std::size_t k = stack.size() - count; k < stack.size(); ++k) {
      const double v = stack[k];
      if (v < 0.0 || v != v) return false;
      out.push_back(saturating_trunc<std::uint64_t>(v));
    }
    stack.resize(stack.size() - count);
    return true;
  };
  for (const Op& op : ops) {
    switch (op.code) {
      case Op::Code::Number: stack.push_back(op.number); break;
      case Op::Code::Placeholder:
        // The dimension check of every access; a placeholder's ndim is 0 here.
        if (op.value->dimension() != op.node->as<Placeholder>().ndim()) return false;
        [[fallthrough]];
      case Op::Code::Element:
        if (op.value->kind() != InstanceDataValue::Kind::Scalar) return false;
        stack.push_back(op.value->as_scalar());
        break;
      case Op::Code::Subscript: {
        const auto& s = op.node->as<Subscript>();
        if (s.variable().code() == NodeCode::Placeholder &&
            op.value->dimension() != s.variable().as<Placeholder>().ndim())
          return false;
        if (op.value->kind() == InstanceDataValue::Kind::Array) {
          // Dense data, the common case, read without an index list.
          const DenseArray& a = op.value->as_array();
          std::optional<std::uint64_t> at = flat_offset(stack, op.count, a.shape);
          if (!at) return false;
          stack.resize(stack.size() - op.count);
          stack.push_back(a.data[*at]);
          break;
        }
        if (!pop_indices(op.count, program_index_)) return false;
        std::optional<double> v = op.value->find(program_index_);
        if (!v) return false;
        stack.push_back(*v);
        break;
      }
      case Op::Code::BoundData: {
        if (op.value->dimension() != op.node->as<Placeholder>().ndim()) return false;
        std::optional<double> v = op.value->find(*subscripts);
        if (!v) return false;
        stack.push_back(*v);
        break;
      }
      case Op::Code::Unary:
        stack.back() = apply_unary(static_cast<UnaryOpKind>(op.kind), stack.back());
        break;
      case Op::Code::Pow:
      case Op::Code::Mod: {
        double right = stack.back();
        stack.pop_back();
        double& left = stack.back();
        left = op.code == Op::Code::Pow ? std::pow(left, right) : mod(left, right);
        break;
      }
      case Op::Code::Fold: {
        const auto kind = static_cast<CommutativeOpKind>(op.kind);
        double acc = fold_start(kind);
        for (std::size_t k = stack.size() - op.count; k < stack.size(); ++k) acc = fold_step(kind, acc, stack[k]);
        stack.resize(stack.size() - op.count);
        stack.push_back(acc);
        break;
      }
      case Op::Code::Scale:
        product.times_number(stack.back());
        stack.pop_back();
        break;
      case Op::Code::Var: {
        if (op.range->kind == DecisionVarKind::Binary) {
          // No bounds to read at the subscripts: no index list either.
          std::optional<std::uint64_t> at = flat_offset(stack, op.count, op.range->shape);
          if (!at) return false;
          stack.resize(stack.size() - op.count);
          if (!product.times_variable(op.range->start + *at)) return false;
          break;
        }
        // Bound programs hold no Var, so this buffer is free here.
        std::vector<std::uint64_t>& index = var_index_;
        if (!pop_indices(op.count, index)) return false;
        std::optional<std::uint64_t> id = op.range->id_at(index);
        if (!id) return false;
        if (op.range->kind != DecisionVarKind::Binary) {
          // A bound that is a number needs no program run.
          auto bound = [&](const std::vector<Op>& program, double& out) {
            if (program.size() == 1 && program[0].code == Op::Code::Number) {
              out = program[0].number;
              return true;
            }
            SimpleProduct unused;
            if (!run_program(program, unused, &index)) return false;
            out = stack.back();
            stack.pop_back();
            return true;
          };
          double lower, upper;
          if (!bound(op.lower, lower) || !bound(op.upper, upper)) return false;
          in_.dvar_namespace.set_bounds(*id, lower, upper);
        }
        if (!product.times_variable(*id)) return false;
        break;
      }
    }
  }
  return true;
}

bool Evaluator::fast_sum(Frame& f, const ReductionOp& reduction) {
  if (!fast_sums) return false;
  const Program* found = compiled(reduction);
  if (found == nullptr) return false;
  Program& program = *programs_[&reduction];
  const std::string& name = reduction.index().as<Element>().name();
  if (f.values.empty()) {
    function_ = qeld::v1::Function::constant(0.0);
    return true;
  }
  bind(name, f.values[0]);
  struct Unbind {
    Evaluator& e;
    const std::string& name;
    ~Unbind() { e.unbind(name); }
  } unbind_at_end{*this, name};
  if (!resolve(program)) return false;
  auto binding = in_.element_stack.find(name);
  if (binding == in_.element_stack.end()) return false;
  InstanceDataValue& bound = binding->second;
  // Products are built factor by factor in order, so the leading factors'
  // product is where every term's starts.
  SimpleProduct start;
  program_stack_.clear();
  const std::span<const Op> ops(program.ops);
  const std::span<const Op> leading = ops.first(program.invariant);
  const std::span<const Op> rest = ops.subspan(program.invariant);
  if (!run_program(leading, start, nullptr)) return false;
  QuadraticFold* parent = parent_fold();
  TermFold fold(program.form, parent);
  if (parent != nullptr && program.form == qeld::v1::Form::Quadratic) {
    // Room for the records still to come if the sums around this one are
    // as long as it is, made once instead of by doubling.
    std::size_t expected = f.values.size();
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
  for (const InstanceDataValue& value : f.values) {
    poll_.tick();
    bound = value;
    SimpleProduct product = start;
    program_stack_.clear();
    if (!run_program(rest, product, nullptr)) return false;
    fold.add(product);
  }
  if (program.form == qeld::v1::Form::Quadratic && parent != nullptr) {
    fold_ = std::make_unique<QuadraticFold>(std::move(fold).take_quadratic());
  } else {
    function_ = std::move(fold).finish();
  }
  return true;
}

}  // namespace tw
