#include "constraint_hints/rewrite/analysis/term_analysis.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "constraint_hints/rewrite/analysis/exact_float.hpp"

namespace tw::ast {

namespace {

std::uint64_t add_cost(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whether the class holds a node for which `test` holds.
template <class F>
bool class_holds(const DetectorEGraph& graph, Id id, F&& test) {
  for (const DetectorTerm& n : graph[id].nodes)
    if (test(n)) return true;
  return false;
}

bool holds_float_zero(const DetectorEGraph& graph, Id id) {
  return class_holds(graph, id, [](const DetectorTerm& n) { return n.kind() == TermKind::Float && n.float_value() == 0; });
}

bool holds_empty_list(const DetectorEGraph& graph, Id id) {
  return class_holds(graph, id, [](const DetectorTerm& n) { return n.kind() == TermKind::List && n.children().empty(); });
}

// x mod y of two whole floats that fit a signed 64-bit integer, truncating
// (the sign of the dividend). A zero divisor does not fold; the one
// quotient that overflows, the least integer over -1, has remainder 0. The
// remainder is exact: a multiple of the finer of the operands' last bits,
// and no larger than the operand with that last bit.
std::optional<double> fold_mod(double x, double y) {
  auto whole_i64 = [](double v) { return v - std::trunc(v) == 0 && v >= -0x1p63 && v < 0x1p63; };
  if (!whole_i64(x) || !whole_i64(y)) return std::nullopt;
  auto a = static_cast<std::int64_t>(x), b = static_cast<std::int64_t>(y);
  if (b == 0) return std::nullopt;
  if (b == -1) return 0.0;
  return static_cast<double>(a % b);
}

// The folds give nothing where the result would round: such a node stays a
// node (see exact_float.hpp).
std::optional<double> fold_unary(TermKind kind, double x) {
  switch (kind) {
    case TermKind::Abs: return std::fabs(x);
    case TermKind::Ceil: return std::ceil(x);
    case TermKind::Floor: return std::floor(x);
    case TermKind::Ln: return exact::ln(x);
    case TermKind::Log10: return exact::log10(x);
    case TermKind::Log2: return exact::log2(x);
    case TermKind::Neg: return -x;
    case TermKind::Recip: return exact::recip(x);
    default: return std::nullopt;
  }
}

std::optional<double> fold_binary(TermKind kind, double x, double y) {
  switch (kind) {
    case TermKind::Pow: return exact::pow(x, y);
    case TermKind::Mod: return fold_mod(x, y);
    case TermKind::Add: return exact::add(x, y);
    case TermKind::Mul: return exact::mul(x, y);
    // fmin and fmax give the other operand when one is NaN.
    case TermKind::Min: return std::fmin(x, y);
    case TermKind::Max: return std::fmax(x, y);
    default: return std::nullopt;
  }
}

std::optional<bool> fold_logic(TermKind kind, bool x, bool y) {
  switch (kind) {
    case TermKind::And: return x && y;
    case TermKind::Or: return x || y;
    case TermKind::Xor: return x != y;
    default: return std::nullopt;
  }
}

TypeHint hint_if(bool cond, TypeHint hint) { return cond ? hint : TypeHint::Any; }

TypeHint leaf_hint(TermKind kind) {
  switch (kind) {
    case TermKind::Bool: return TypeHint::Bool;
    case TermKind::Float: return TypeHint::Scalar;
    case TermKind::StringLit: return TypeHint::String;
    default: return TypeHint::Any;
  }
}

}  // namespace

std::strong_ordering operator<=>(const AnalysisData& a, const AnalysisData& b) noexcept {
  if (auto c = a.cost <=> b.cost; c != 0) return c;
  if (auto c = a.value.index() <=> b.value.index(); c != 0) return c;
  if (const DetectorTerm* n = a.node()) {
    if (auto c = *n <=> *b.node(); c != 0) return c;
  } else if (auto c = *a.constant() <=> *b.constant(); c != 0) {
    return c;
  }
  return a.type_hint <=> b.type_hint;
}

AnalysisData TermAnalysis::make(const DetectorEGraph& graph, const DetectorTerm& node) const {
  const TermKind kind = node.kind();
  if (node.is_leaf()) return AnalysisData{0, Value::of_leaf(node), leaf_hint(kind)};

  auto ids = node.children();
  // The children's records, found once: the cases below read a child's
  // record up to four times. A list's, of any length, are found as read.
  std::array<const AnalysisData*, DetectorTerm::kMaxFixedArity> found;
  const bool fixed = kind != TermKind::List;
  if (fixed)
    for (std::size_t i = 0; i < ids.size(); ++i) found[i] = &graph[ids[i]].data;
  auto data = [&](std::size_t i) -> const AnalysisData& { return fixed ? *found[i] : graph[ids[i]].data; };
  auto scalar = [&](std::size_t i) { return data(i).type_hint == TypeHint::Scalar; };
  auto as_float = [&](std::size_t i) { return data(i).folded_float(); };
  auto as_bool = [&](std::size_t i) -> std::optional<bool> {
    const Value* c = data(i).constant();
    const bool* b = c ? c->as_bool() : nullptr;
    return b ? std::optional(*b) : std::nullopt;
  };

  std::uint64_t cost = 1;
  for (std::size_t i = 0; i < ids.size(); ++i) cost = add_cost(cost, data(i).cost);
  auto unfolded = [&](TypeHint hint) { return AnalysisData{cost, node, hint}; };
  auto folded = [](Value v, TypeHint hint) { return AnalysisData{0, std::move(v), hint}; };

  switch (kind) {
    case TermKind::List: {
      ValueList items;
      items.reserve(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const Value* c = data(i).constant();
        if (!c) return AnalysisData{add_cost(cost, ids.size()), node, TypeHint::Any};
        items.push_back(*c);
      }
      return folded(Value{std::move(items)}, TypeHint::Any);
    }
    case TermKind::Placeholder:
      return unfolded(hint_if(holds_float_zero(graph, ids[3]), TypeHint::Scalar));
    case TermKind::Element:
    case TermKind::Subscript:
      return unfolded(hint_if(holds_float_zero(graph, ids[1]), TypeHint::Scalar));
    case TermKind::DecisionVar:
      return unfolded(hint_if(holds_empty_list(graph, ids[1]), TypeHint::Scalar));
    case TermKind::ArrayLength:
      return unfolded(TypeHint::Scalar);
    case TermKind::Range: {
      auto start = as_float(0), end = as_float(1);
      if (start && end) return folded(Value{RangeValue{*start, *end}}, TypeHint::Any);
      return unfolded(TypeHint::Any);
    }
    case TermKind::Abs:
    case TermKind::Ceil:
    case TermKind::Floor:
    case TermKind::Ln:
    case TermKind::Log10:
    case TermKind::Log2:
    case TermKind::Neg:
    case TermKind::Recip: {
      TypeHint hint = hint_if(scalar(0), TypeHint::Scalar);
      if (auto x = as_float(0)) {
        if (auto r = fold_unary(kind, *x)) return folded(Value{*r}, hint);
      }
      return unfolded(hint);
    }
    case TermKind::Pow:
    case TermKind::Mod:
    case TermKind::Add:
    case TermKind::Mul:
    case TermKind::Min:
    case TermKind::Max: {
      TypeHint hint = hint_if(scalar(0) && scalar(1), TypeHint::Scalar);
      auto x = as_float(0), y = as_float(1);
      if (x && y) {
        if (auto r = fold_binary(kind, *x, *y)) return folded(Value{*r}, hint);
      }
      return unfolded(hint);
    }
    case TermKind::Sum:
    case TermKind::Prod:
      return unfolded(hint_if(scalar(0) && scalar(1) && scalar(2), TypeHint::Scalar));
    case TermKind::ComparisonExpr:
      return unfolded(TypeHint::Bool);
    case TermKind::Not: {
      TypeHint hint = hint_if(data(0).type_hint == TypeHint::Bool, TypeHint::Bool);
      if (auto x = as_bool(0)) return folded(Value{!*x}, hint);
      return unfolded(hint);
    }
    case TermKind::And:
    case TermKind::Or:
    case TermKind::Xor: {
      TypeHint hint = hint_if(data(0).type_hint == TypeHint::Bool && data(1).type_hint == TypeHint::Bool, TypeHint::Bool);
      auto x = as_bool(0), y = as_bool(1);
      if (x && y) return folded(Value{*fold_logic(kind, *x, *y)}, hint);
      return unfolded(hint);
    }
    default:
      return unfolded(TypeHint::Any);
  }
}

egraph::DidMerge TermAnalysis::merge(AnalysisData& current, AnalysisData&& incoming) const {
  auto order = incoming <=> current;
  if (order < 0) {
    current = std::move(incoming);
    return {true, false};
  }
  return {false, order > 0};
}

void TermAnalysis::modify(DetectorEGraph& graph, Id id) const {
  const Value* constant = graph[id].data.constant();
  if (!constant) return;
  // Most constants are one leaf, added without building a term; this runs
  // after every unite of a folded class.
  if (std::optional<DetectorTerm> leaf = leaf_of(*constant)) {
    graph.unite(id, graph.add(std::move(*leaf)));
    return;
  }
  FlatTerm term;
  add_into_expr(*constant, term);
  // The class keeps its other nodes; it gains the constant's term.
  graph.unite(id, graph.add_expr(term));
}

}  // namespace tw::ast
