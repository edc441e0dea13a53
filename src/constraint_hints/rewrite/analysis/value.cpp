/*
 * Converts between leaf nodes and the constants an e-class folds to, and orders those constants.
 * `of_leaf` reads a leaf's payload into a Value, `leaf_of` turns a Value back into its leaf, and
 * `add_into_expr` appends any Value, lists and ranges included, to a flat term with each child
 * placed before its parent.
 */
#include "constraint_hints/rewrite/analysis/value.hpp"

#include <algorithm>

namespace tw::ast {

// Each leaf kind maps to the variant alternative of its payload; Nothing and every non-leaf kind
// give monostate.
Value Value::of_leaf(const DetectorTerm& leaf) {
  switch (leaf.kind()) {
    case TermKind::Bool:
      return Value{leaf.bool_value()};
    case TermKind::Float:
      return Value{leaf.float_value()};
    case TermKind::DataType:
      return Value{leaf.data_type_value()};
    case TermKind::DVarKind:
      return Value{leaf.dvar_kind_value()};
    case TermKind::ComparisonOpKind:
      return Value{leaf.comparison_kind_value()};
    case TermKind::StringLit:
      return Value{leaf.symbol()};
    default:
      return Value{std::monostate{}};
  }
}

std::strong_ordering operator<=>(const Value& a, const Value& b) noexcept {
  // Different alternatives compare by variant index alone, so any bool sorts before any double and
  // monostate sorts last, whatever their contents.
  if (auto c = a.v.index() <=> b.v.index(); c != 0) return c;
  // List constants nest only as deep as List nodes do inside List nodes,
  // which no term built from a model or a rule has; the recursion is shallow.
  return std::visit(
      [&](const auto& x) -> std::strong_ordering {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        if constexpr (std::is_same_v<T, double>) {
          // float_order puts NaN equal to NaN and above every number, so this stays a strong
          // ordering.
          return float_order(x, y) <=> 0;
        } else if constexpr (std::is_same_v<T, RangeValue>) {
          // Ranges compare by start, then end: {1, 5} against {1, 3} ties on start and is greater
          // on end.
          if (int c = float_order(x.start, y.start); c != 0) return c <=> 0;
          return float_order(x.end, y.end) <=> 0;
        } else if constexpr (std::is_same_v<T, ValueList>) {
          // Elements compare through this same operator, recursively; a list that is a prefix of
          // another sorts first.
          return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return std::strong_ordering::equal;
        } else {
          return x <=> y;
        }
      },
      a.v);
}

std::optional<DetectorTerm> leaf_of(const Value& value) {
  return std::visit(
      [&](const auto& x) -> std::optional<DetectorTerm> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          return DetectorTerm::boolean(x);
        } else if constexpr (std::is_same_v<T, double>) {
          return DetectorTerm::number(x);
        } else if constexpr (std::is_same_v<T, ValueList> || std::is_same_v<T, RangeValue>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, PyDataType>) {
          return DetectorTerm::data_type(x);
        } else if constexpr (std::is_same_v<T, tw::ComparisonOpKind>) {
          return DetectorTerm::comparison_kind(x);
        } else if constexpr (std::is_same_v<T, Symbol>) {
          return DetectorTerm::string_lit(x);
        } else if constexpr (std::is_same_v<T, DecisionVarKind>) {
          return DetectorTerm::dvar_kind(x);
        } else {
          // Only monostate reaches here, and it maps to the Nothing leaf, the reverse of of_leaf's
          // default.
          return DetectorTerm::nothing();
        }
      },
      value.v);
}

Id add_into_expr(const Value& value, FlatTerm& term) {
  // Children are added before their parent, so a parent's ids point at earlier entries: [true,
  // 2.0] appends a Bool leaf, a Float leaf, then a List over those two ids.
  if (std::optional<DetectorTerm> leaf = leaf_of(value)) return term.add(std::move(*leaf));
  if (const auto* list = std::get_if<ValueList>(&value.v)) {
    std::vector<Id> ids;
    ids.reserve(list->size());
    for (const Value& item : *list) ids.push_back(add_into_expr(item, term));
    return term.add(DetectorTerm::list(std::move(ids)));
  }
  // leaf_of answers for every alternative but lists and ranges, so what remains here is a range.
  const auto& range = std::get<RangeValue>(value.v);
  Id start = term.add(DetectorTerm::number(range.start));
  Id end = term.add(DetectorTerm::number(range.end));
  return term.add(DetectorTerm::op(TermKind::Range, {start, end}));
}

}  // namespace tw::ast
