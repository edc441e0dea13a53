#pragma once
// Reading e-classes of the detector's e-graph back into model values.
//
// A class is read from what its analysis record stores: its folded
// constant, or its one cheapest node, whose children are read the same way.
// No other node of a class is looked at and nothing is extracted, so the
// result is the model value of the term the analysis chose. The stored node
// of a class costs more than the record of each of its child classes, which
// is why the walk always ends; it runs on an explicit stack because a term
// is as deep as the model it came from.
//
// Which reader takes a node depends only on the node's kind and the type
// asked for, so a failure anywhere fails the whole reading: nothing is
// retried and nothing is raised. Records are filled field by field, without
// the model's validating constructors, descriptions or LaTeX; only the
// subscript-list check, the product and the checked division run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "constraint_hints/rewrite/analysis/term_analysis.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/expression/operand/number_lit.hpp"

namespace tw::ast {

// A number literal of a float: the integer when the float is whole and the
// saturated integer reads back as it (3.0 is 3, -0.0 is 0), else the float.
NumericValue literal_of_float(double x) noexcept;
// A count of a whole float that reads back exactly; negatives other than
// -0.0, fractions, NaN and the infinities give nothing.
std::optional<std::uint64_t> count_of_float(double x) noexcept;
// The literal negated: an integer by two's complement (the least integer
// stays itself), a float by its sign.
NumericValue negated_literal(NumericValue v) noexcept;

class TermReader {
 public:
  explicit TermReader(const DetectorEGraph& graph) noexcept : graph_(graph) {}

  // The text of a string literal.
  std::optional<std::string> text(Id id) const;
  std::optional<Expression> expression(Id id) const;
  std::optional<ConditionalExpr> condition(Id id) const;
  // A Nothing gives a present reading of no condition.
  std::optional<std::optional<ConditionalExpr>> optional_condition(Id id) const;
  // A List's entries, or the one value of any other node or constant.
  std::optional<std::vector<Expression>> expressions(Id id) const;
  // The same, as a checked subscript list: not empty, no decision variable.
  std::optional<std::vector<Expression>> subscripts(Id id) const;
  // Element nodes only.
  std::optional<std::vector<Expression>> elements(Id id) const;
  // A decision-variable bound: a placeholder, a subscript or a scalar
  // expression, each held as its own node.
  std::optional<Expression> bound(Id id) const { return expression(id); }

  // What a reading asks a class for.
  enum class Want : std::uint8_t;

 private:
  template <class T>
  std::optional<T> read_as(Id id, Want want) const;

  const DetectorEGraph& graph_;
};

}  // namespace tw::ast
