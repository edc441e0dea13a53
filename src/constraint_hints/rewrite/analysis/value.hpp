#pragma once
// Value: a constant that an e-class folds to.
#include <compare>
#include <optional>
#include <variant>
#include <vector>

#include "constraint_hints/rewrite/ast/detector_term.hpp"

namespace tw::ast {

struct RangeValue {
  double start;
  double end;
};

struct Value;
using ValueList = std::vector<Value>;

// The variants in their order, which is the first key of the value order.
struct Value {
  std::variant<bool, double, ValueList, RangeValue, PyDataType, tw::ComparisonOpKind, Symbol, DecisionVarKind,
               std::monostate>
      v;

  // The constant of a leaf node.
  static Value of_leaf(const DetectorTerm& leaf);
  const double* as_float() const noexcept { return std::get_if<double>(&v); }
  const bool* as_bool() const noexcept { return std::get_if<bool>(&v); }
};

// Variant first; then false before true, floats in the total order, lists
// element by element (a prefix first), ranges by start then end, kinds and
// symbols by number.
std::strong_ordering operator<=>(const Value& a, const Value& b) noexcept;
inline bool operator==(const Value& a, const Value& b) noexcept { return (a <=> b) == 0; }

// The leaf of the same name, for a constant that is one (not a list or a
// range).
std::optional<DetectorTerm> leaf_of(const Value& value);

// Appends the constant as a flat term: the leaf of the same name, a List
// over its elements' terms, or a Range over two Float leaves.
Id add_into_expr(const Value& value, FlatTerm& term);

}  // namespace tw::ast
