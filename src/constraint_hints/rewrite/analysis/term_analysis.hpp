#pragma once
// TermAnalysis: the per-class record of the detector's e-graph.
//
// A class's record is the least of everything it has been shown, ordered by
// cost, then value (any node before any constant; nodes in node order,
// constants in value order), then type hint. A constant costs 0, so a class
// that folds keeps its constant; otherwise it keeps its cheapest node. When
// the record is a constant, `modify` adds the constant's own term to the
// class, so that leaf patterns such as "0" match every class folding to 0.
// A numeric node folds only to its exact result: one that would round stays
// a node (exact_float.hpp says why).
#include <compare>
#include <cstdint>
#include <optional>
#include <variant>

#include "constraint_hints/rewrite/analysis/value.hpp"
#include "egraph/egraph.hpp"

namespace tw::ast {

enum class TypeHint : std::uint8_t { Scalar = 0, Bool = 1, String = 2, Any = 3 };

struct AnalysisData {
  std::uint64_t cost = 0;
  std::variant<DetectorTerm, Value> value;
  TypeHint type_hint = TypeHint::Any;

  const Value* constant() const noexcept { return std::get_if<Value>(&value); }
  const DetectorTerm* node() const noexcept { return std::get_if<DetectorTerm>(&value); }
  // The folded float, if the class folds to one.
  std::optional<double> folded_float() const noexcept {
    const Value* c = constant();
    const double* f = c ? c->as_float() : nullptr;
    return f ? std::optional(*f) : std::nullopt;
  }
};

std::strong_ordering operator<=>(const AnalysisData& a, const AnalysisData& b) noexcept;
inline bool operator==(const AnalysisData& a, const AnalysisData& b) noexcept { return (a <=> b) == 0; }

class TermAnalysis;
using DetectorEGraph = egraph::EGraph<DetectorTerm, TermAnalysis>;

class TermAnalysis {
 public:
  using Data = AnalysisData;

  AnalysisData make(const DetectorEGraph& graph, const DetectorTerm& node) const;
  egraph::DidMerge merge(AnalysisData& current, AnalysisData&& incoming) const;
  void modify(DetectorEGraph& graph, Id id) const;
  // Whether `modify` leaves a class with this record as it is: only a
  // folded class gains a node.
  bool inert(const AnalysisData& data) const noexcept { return data.constant() == nullptr; }
};

}  // namespace tw::ast
