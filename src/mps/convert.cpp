/*
 * Builds the generic MPS problem out of placeholders alone. Each variable class that has variables
 * gets a count, bounds unless binary, an optional objective term, a coefficient table and a column
 * table. Each constraint sense then becomes one constraint, ranging over the rows its index list
 * names. build_class makes a class's parts and extends the objective, constraint_part writes one
 * class's share of a row, and get_corresponding_problem joins them. Only counts and empty cost
 * lists from the data decide which pieces exist.
 */
#include "mps/convert.hpp"

#include <optional>
#include <string>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace tw {
namespace {

// The two nullopt arguments and false are the same for every placeholder made here; only the name,
// the dimension count and the texts vary.
Result<Expression> placeholder(const char* name, std::uint64_t ndim, const char* description, const char* latex) {
  return Expression(
      TW_TRY(Placeholder::try_new(name, ndim, std::nullopt, std::nullopt, false, description, latex)));
}

Result<Expression> element(std::string name, Expression end, const char* description,
                           std::optional<std::string> latex = std::nullopt) {
  // Indices start at 0; the end is whatever expression is passed, such as a count placeholder or
  // an array length.
  Range range = TW_TRY(Range::try_new(Expression::integer(0), std::move(end)));
  return Expression(TW_TRY(Element::try_new(std::move(name), Set(std::move(range)), description, std::move(latex))));
}

// variable[subscripts] as a handle (dimensions may be left).
Result<Expression> index(const Expression& variable, SubscriptList subscripts) {
  return Expression(TW_TRY(try_index(variable, std::move(subscripts))));
}

// variable[subscripts] with no dimension left, as an arithmetic expression.
Result<Expression> scalar_index(const Expression& variable, SubscriptList subscripts) {
  return scalar_expression(TW_TRY(index(variable, std::move(subscripts))));
}

// No condition: the sum runs over every value of the index element.
Result<Expression> sum_over(Expression index_element, Expression operand) {
  return ReductionOp::try_new(ReductionOpKind::Sum, std::move(index_element), std::nullopt, std::move(operand));
}

// What one variable class contributes to the constraints.
struct ClassParts {
  // Two-dimensional placeholder: for each constraint row, the coefficients of this class's
  // variables in that row.
  Expression coefficients;
  // Two-dimensional placeholder: for each row, which variable of the class each coefficient
  // multiplies.
  Expression columns;
  // The one-dimensional decision variable whose shape is the class's count placeholder.
  Expression variable;
};

struct PlaceholderText {
  const char* name;
  const char* description;
  const char* latex;
};

// The names and texts of one variable class; a binary class has no bound
// placeholders.
struct ClassTexts {
  DecisionVarKind kind;
  // upper and lower are left empty for the binary class; build_class reads them only for the
  // bounded kinds.
  PlaceholderText count, upper, lower, cost, coefficients, columns;
  const char* variable;
  const char* variable_latex;
  const char* variable_description;
  const char* index;
  const char* index_description;
};

// The binary class leaves its bound texts empty because binary variables are made without bound
// placeholders.
const ClassTexts kBinary = {
    DecisionVarKind::Binary,
    {"nb", "Size of binary variables", "N^B"},
    {},
    {},
    {"cb", "Coefficients of binary variables in objective function", "c^B"},
    {"eb", "Coefficients for binary variables", "e^B"},
    {"colb", "Column indices for binary variables", "col^B"},
    "xb",
    "x^B",
    "Binary variables",
    "ib",
    "Index for binary variables",
};
const ClassTexts kInteger = {
    DecisionVarKind::Integer,
    {"ni", "Size of integer variables", "N^I"},
    {"ui", "Upper bounds for integer variables", "u^I"},
    {"li", "Lower bounds for integer variables", "l^I"},
    {"ci", "Coefficients of integer variables in objective function", "c^I"},
    {"ei", "Coefficients for integer variables", "e^I"},
    {"coli", "Column indices for integer variables", "col^I"},
    "xi",
    "x^I",
    "Integer variables",
    "ii",
    "Index for integer variables",
};
const ClassTexts kReal = {
    DecisionVarKind::Continuous,
    {"nr", "Size of real variables", "N^R"},
    {"ur", "Upper bounds for real variables", "u^R"},
    {"lr", "Lower bounds for real variables", "l^R"},
    {"cr", "Coefficients of real variables in objective function", "c^R"},
    {"er", "Coefficients for real variables", "e^R"},
    {"colr", "Column indices for real variables", "col^R"},
    "xr",
    "x^R",
    "Real variables",
    "ir",
    "Index for real variables",
};

// Shorthand that spreads one text record into the placeholder arguments.
Result<Expression> placeholder(const PlaceholderText& t, std::uint64_t ndim) {
  return placeholder(t.name, ndim, t.description, t.latex);
}

// Builds a class's placeholders, variable and objective term (added to
// `objective`); nothing when the class has no variable.
Result<std::optional<ClassParts>> build_class(const ClassTexts& t, std::uint64_t count, bool has_cost,
                                              Expression& objective) {
  // A class with no variables adds no placeholders, no variable and no objective term, so its
  // names never appear in the problem.
  if (count == 0) return std::optional<ClassParts>{};
  // The count is a zero-dimensional placeholder that serves both as the variable's single shape
  // entry and as the end of the index range.
  Expression size = TW_TRY(scalar_expression(TW_TRY(placeholder(t.count, 0))));
  // Holds a dummy value until one of the two branches below replaces it.
  Expression variable = Expression::integer(0);
  if (t.kind == DecisionVarKind::Binary) {
    variable = Expression(DecisionVar::new_binary(t.variable, {size}, t.variable_latex, t.variable_description));
  } else {
    // One bound per variable, so both bound placeholders are one-dimensional.
    Expression upper = TW_TRY(placeholder(t.upper, 1));
    Expression lower = TW_TRY(placeholder(t.lower, 1));
    variable = Expression(TW_TRY(DecisionVar::try_new_bounded(t.kind, t.variable, {size}, std::move(lower),
                                                              std::move(upper), t.variable_latex,
                                                              t.variable_description)));
  }
  // has_cost is false when the class's cost list is empty; then no cost placeholder exists and the
  // objective stays as it was.
  if (has_cost) {
    Expression i = TW_TRY(element(t.index, size, t.index_description));
    Expression x = TW_TRY(scalar_index(variable, {i}));
    Expression c = TW_TRY(scalar_index(TW_TRY(placeholder(t.cost, 1)), {i}));
    // For example, with binary and integer costs present, the objective becomes add(add(0, sum
    // over ib of cb[ib] * xb[ib]), sum over ii of ci[ii] * xi[ii]).
    objective = add(std::move(objective), TW_TRY(sum_over(i, mul(std::move(c), std::move(x)))));
  }
  // The coefficient and column tables are made for every present class, whether or not it has
  // costs.
  Expression e = TW_TRY(placeholder(t.coefficients, 2));
  Expression col = TW_TRY(placeholder(t.columns, 2));
  return std::optional<ClassParts>(ClassParts{std::move(e), std::move(col), std::move(variable)});
}

// One-dimensional: b[k] is the right side of row k.
const PlaceholderText kRightHandSide = {"b", "Right hand side of constraints", "b"};

// The three constraints, each over the rows that its index list names.
struct ConstraintRow {
  const char* name;
  ConstraintSense sense;
  PlaceholderText index;
};
// This order fixes both the order in which constraints are built and the positions of their index
// placeholders in indices.
const ConstraintRow kConstraintRows[] = {
    {"Equality constraint", ConstraintSense::Equal, {"eq_idx", "Indices of equality constraints", "eq"}},
    {"Inequality constraint (<=)", ConstraintSense::LessThanEq,
     {"lte_idx", "Indices of less-than-eq constraints", "lte"}},
    {"Inequality constraint (>=)", ConstraintSense::GreaterThanEq,
     {"gte_idx", "Indices of greater-than-eq constraints", "gte"}},
};

}  // namespace

// The inner index runs to the length of coefficients[row], so each row may hold its own number of
// entries; for row k with e[k] = [2, 5] and col[k] = [3, 0], the part is 2 * x[3] + 5 * x[0].
Result<Expression> constraint_part(Expression coefficients, Expression columns, Expression variable, Expression row) {
  // Subscripting by the row alone leaves one dimension, that row's entries, whose length bounds
  // the inner index.
  Expression e_k = TW_TRY(index(coefficients, {row}));
  Expression length = Expression(TW_TRY(length_at(std::move(e_k), 0)));
  // The index name is derived from the coefficient table's name, so classes whose tables are named
  // differently get differently named indices in the same constraint.
  Expression i = TW_TRY(element("i_" + operand_name(coefficients), std::move(length),
                                "Index for variables in a given constraint", "i"));
  Expression e = TW_TRY(scalar_index(coefficients, {row, i}));
  Expression col = TW_TRY(scalar_index(columns, {row, i}));
  // The column entry chooses which variable of the class the coefficient multiplies.
  Expression x = TW_TRY(scalar_index(variable, {std::move(col)}));
  return sum_over(std::move(i), mul(std::move(e), std::move(x)));
}

Result<PyProblem> get_corresponding_problem(const vossel::mps::InstanceData& data) {
  Expression objective = Expression::integer(0);
  // Built in the objective's order (binary, integer, real); the
  // constraints add the parts in the order integer, binary, real.
  std::optional<ClassParts> binary = TW_TRY(build_class(kBinary, data.nb, !data.cb.empty(), objective));
  std::optional<ClassParts> integer = TW_TRY(build_class(kInteger, data.ni, !data.ci.empty(), objective));
  std::optional<ClassParts> real = TW_TRY(build_class(kReal, data.nr, !data.cr.empty(), objective));

  Expression b = TW_TRY(placeholder(kRightHandSide, 1));
  std::vector<Expression> indices;
  for (const ConstraintRow& row : kConstraintRows) indices.push_back(TW_TRY(placeholder(row.index, 1)));
  // Pointers into the optionals let an absent class be skipped without copying its parts.
  const std::optional<ClassParts>* parts[3] = {&integer, &binary, &real};

  ConstraintMap constraints;
  for (std::size_t r = 0; r < std::size(kConstraintRows); ++r) {
    const ConstraintRow& row = kConstraintRows[r];
    // Each constraint has its own j over the length of its index list; with lte_idx = [1, 4], j
    // takes two values and k = lte_idx[j] picks rows 1 and 4.
    Expression length = Expression(TW_TRY(length_at(indices[r], 0)));
    Expression j = TW_TRY(element("j", std::move(length), "Index for constraints"));
    Expression k = TW_TRY(scalar_index(indices[r], {j}));
    // Starts at 0 so that each present class's part is added onto it.
    Expression left = Expression::integer(0);
    for (const std::optional<ClassParts>* p : parts) {
      if (!*p) continue;
      const ClassParts& c = **p;
      left = add(std::move(left), TW_TRY(constraint_part(c.coefficients, c.columns, c.variable, k)));
    }
    // No class has a variable: there is nothing to constrain.
    if (left == Expression::integer(0)) continue;
    // The right side reads b at the same row k, so each row's sum is compared with b[k].
    Expression right = TW_TRY(scalar_index(b, {k}));
    // The forall over j lets one constraint stand for every row in its index list.
    ForallList forall = TW_TRY(ForallList::try_from({Forall{j, std::nullopt}}));
    // Keyed by the fixed row name; the three names differ, so no constraint replaces another.
    constraints.insert_or_assign(
        row.name, TW_TRY(PyConstraint::try_new(row.name, row.sense, std::move(left), std::move(right), std::move(forall))));
  }
  // Any sense other than Max is taken as minimization.
  ProblemSense sense = data.sense == vossel::mps::ObjSense::Max ? ProblemSense::Maximize : ProblemSense::Minimize;
  // The problem has no custom penalty terms.
  return PyProblem(data.name, sense, std::move(objective), std::move(constraints), {});
}

}  // namespace tw
