/*
 * Builds the one generic quadratic problem that stands for a QPLIB file, as model expressions
 * whose numbers live in named placeholders. get_corresponding_problem first makes a decision
 * variable and a count placeholder for each class that has variables, and records them in a
 * ProblemVariables. It then sums the objective blocks present in the data, adds the constant c0,
 * and makes up to two constraints, one per side with rows. Both constraints share the left side
 * from constraint_expr, which looks up each block's variables in the same ProblemVariables. A
 * block with terms whose class has no variables fails with a value error.
 */
#include "qplib_format/convert.hpp"

#include <string>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace tw::qplib {

namespace {

using vossel::qplib::kClassCodes;
using vossel::qplib::kPairCodes;
using vossel::qplib::LinearCoefficients;
using vossel::qplib::ObjSense;
using vossel::qplib::QuadraticCoefficients;

// These names match kClassCodes by position, and so do the types in kClassTypes; the loops below
// index all three arrays with the same c.
constexpr std::array<const char*, 3> kClassNames = {"binary", "integer", "continuous"};
// These names match kPairCodes by position, so the loops index both arrays with one block number
// and each name only labels descriptions.
constexpr std::array<const char*, 6> kPairNames = {
    "binary * binary",  "integer * integer",   "continuous * continuous",
    "binary * integer", "binary * continuous", "integer * continuous",
};
constexpr std::array<VarType, 3> kClassTypes = {VarType::Binary, VarType::Integer, VarType::Continuous};

// Shifts each character by the distance from 'a' to 'A', which uppercases lowercase ASCII letters:
// "bi" gives "BI".
std::string upper(std::string_view code) {
  std::string out(code);
  for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A placeholder of `ndim` dimensions and nothing else: no shape, no data
// type, not jagged.
Result<Expression> placeholder(std::string name, std::uint64_t ndim, std::string description, std::string latex) {
  return Expression(TW_TRY(Placeholder::try_new(std::move(name), ndim, std::nullopt, std::nullopt, false,
                                                std::move(description), std::move(latex))));
}

// An element over [0, end).
Result<Expression> element(std::string name, Expression end, std::string description,
                           std::optional<std::string> latex) {
  // The range starts at integer 0, so an element over length(a) walks the positions of a.
  Range range = TW_TRY(Range::try_new(Expression::integer(0), std::move(end)));
  return Expression(
      TW_TRY(Element::try_new(std::move(name), Set(std::move(range)), std::move(description), std::move(latex))));
}

// Axis 0 of coefficients[row] is that row's list of terms, so this gives the row's term count.
Result<Expression> length(Expression array) { return Expression(TW_TRY(length_at(std::move(array), 0))); }

// variable[subscripts], with the subscript's own LaTeX when given.
Result<Expression> index(const Expression& variable, SubscriptList subscripts,
                         std::optional<std::string> latex = std::nullopt) {
  Expression out(TW_TRY(try_index(variable, std::move(subscripts))));
  // The custom LaTeX replaces the default rendering of the indexed expression; without `latex` the
  // default stays.
  if (latex) *out.mutable_node().mutable_custom_latex() = std::move(latex);
  return out;
}

Result<Expression> sum_over(Expression element, Expression operand) {
  return ReductionOp::try_new(ReductionOpKind::Sum, std::move(element), std::nullopt, std::move(operand));
}

// A block is present for every row as soon as one row has such terms; a
// row without them sums over an empty range.
template <class Rows>
bool any_row_has(const Rows& rows, std::size_t block) {
  // An empty `rows` gives false, so a file without constraints builds no constraint blocks at all.
  for (const auto& r : rows)
    if (!r.coefficients[block].empty()) return true;
  return false;
}

// The sum over the terms of one block in the constraint row `row`: the
// coefficient code[row, i] times, for each factor, the factor's variable at
// the position col_code[row, i] (one factor) or col_code[row, i, f] (the
// f-th of two).
Result<Expression> row_block_sum(const Expression& row, const std::string& code, const std::string& name,
                                 const char* letter, const std::vector<Expression>& factors) {
  // Two factors make a quadratic block, whose column positions need a third axis for the factor
  // number; one factor is a linear class.
  const bool pair = factors.size() == 2;
  // The parentheses make the right side a std::string before `letter` is added, since `letter +
  // "^{j"` would add two pointers. For letter "Q" and code "bi" this gives "Q^{jBI}" and
  // "col^{jBI}".
  const std::string latex = letter + ("^{j" + upper(code) + "}"), col_latex = "col^{j" + upper(code) + "}";
  Expression coefficients = TW_TRY(placeholder(code, 2, "Coefficients of " + name + " terms in constraints", latex));
  Expression columns = TW_TRY(placeholder("col_" + code, pair ? 3 : 2,
                                          "Column indices for " + name + " terms in constraints", col_latex));
  // coefficients[row] serves only to bound i by its length, so i runs over this row's own terms
  // and a row without terms gives an empty sum.
  Expression row_terms = TW_TRY(index(coefficients, {row}, latex));
  Expression i = TW_TRY(
      element("i_" + code, TW_TRY(length(row_terms)), "Index for " + name + " terms in a given constraint", "i"));
  // Trace for code "bi" with factors xb and xi: term becomes bi[row, i] * xb[col_bi[row, i, 0]] *
  // xi[col_bi[row, i, 1]]. For a one-factor class code c with variable x it is c[row, i] *
  // x[col_c[row, i]].
  Expression term = TW_TRY(index(coefficients, {row, i}, latex + "_{i}"));
  for (std::size_t f = 0; f < factors.size(); ++f) {
    SubscriptList at = {row, i};
    std::string suffix = "_{i}";
    if (pair) {
      at.push_back(Expression::integer(static_cast<std::int64_t>(f)));
      suffix = "_{i, " + std::to_string(f) + "}";
    }
    Expression column = TW_TRY(index(columns, std::move(at), col_latex + suffix));
    term = mul(std::move(term), TW_TRY(index(factors[f], {column})));
  }
  return sum_over(i, std::move(term));
}

// Raised when a block has terms but its class has no variables, so the problem would index a
// variable that was never made.
Error missing_class(std::string_view code) {
  return Error::value("no decision variable for the terms \"" + std::string(code) + "\"");
}

// The constraint of one side: `values[j]` compared with the row
// `indices[j]` for every j below the length of `indices`.
struct SideSpec {
  const char* name;
  ConstraintSense sense;
  const char* values;
  const char* values_description;
  const char* values_latex;
  const char* indices;
  const char* indices_description;
  const char* indices_latex;
  const char* element_description;
};

// The two sides differ only in sense and placeholders: >= reads constr_c_l at rows gte_idx, <=
// reads constr_c_u at rows lte_idx. `name` is also the constraint's key in the problem.
constexpr SideSpec kGreaterThanEq = {"Greater-than-eq", ConstraintSense::GreaterThanEq, "constr_c_l",
                                     ">= Constraint right-hand sides", "c^l", "gte_idx",
                                     "Indices of greater-than-eq constraints", "gte", "Index for GTE constraints"};
constexpr SideSpec kLessThanEq = {"Less-than-eq", ConstraintSense::LessThanEq, "constr_c_u",
                                  "<= Constraint right-hand sides", "c^u", "lte_idx",
                                  "Indices of less-than-eq constraint", "lte", "Index for LTE constraints"};

// Builds left(indices[j]) sense values[j] for every j, with j as the forall element, so one
// constraint covers every row of its side. With gte_idx = [2, 5], it stands for rows 2 and 5,
// compared with constr_c_l[0] and constr_c_l[1].
Result<PyConstraint> side_constraint(const SideSpec& spec, const InstanceData& data,
                                     const ProblemVariables& variables) {
  Expression values = TW_TRY(placeholder(spec.values, 1, spec.values_description, spec.values_latex));
  Expression indices = TW_TRY(placeholder(spec.indices, 1, spec.indices_description, spec.indices_latex));
  Expression j = TW_TRY(element("j", TW_TRY(length(indices)), spec.element_description, std::nullopt));
  Expression right = TW_TRY(index(values, {j}));
  Expression row = TW_TRY(index(indices, {j}));
  Expression left = TW_TRY(constraint_expr(row, data, variables));
  ForallList forall = TW_TRY(ForallList::try_from({Forall{j, std::nullopt}}));
  return PyConstraint::try_new(spec.name, spec.sense, std::move(left), std::move(right), std::move(forall));
}

}  // namespace

void ProblemVariables::set(VarType type, Expression variable, Expression count) {
  // emplace on the optional replaces any entry already stored for `type`, so a second call for one
  // type keeps only the last variable and count.
  by_type_[static_cast<std::size_t>(type)].emplace(std::move(variable), std::move(count));
}

std::optional<std::pair<Expression, Expression>> ProblemVariables::get_quad_pair(std::string_view code) const {
  // Maps a code letter to that class's stored entry, or nullptr for an unknown letter; the test
  // below rejects both that and an absent class.
  auto variable = [&](char letter) -> const std::optional<Entry>* {
    switch (letter) {
      case 'b': return &get(VarType::Binary);
      case 'i': return &get(VarType::Integer);
      case 'r': return &get(VarType::Continuous);
      default: return nullptr;
    }
  };
  // Only the first two characters count; a shorter code, a letter other than b, i or r, or a class
  // without variables gives nullopt.
  if (code.size() < 2) return std::nullopt;
  const std::optional<Entry>* first = variable(code[0]);
  const std::optional<Entry>* second = variable(code[1]);
  if (first == nullptr || second == nullptr || !*first || !*second) return std::nullopt;
  return std::pair{(*first)->first, (*second)->first};
}

// Quadratic blocks come first, then linear classes, each sum added onto a running integer 0; if no
// row has any terms the result adds two integer zeros.
Result<Expression> constraint_expr(const Expression& row, const InstanceData& data, const ProblemVariables& variables) {
  Expression quadratic = Expression::integer(0);
  for (std::size_t block = 0; block < kPairCodes.size(); ++block) {
    if (!any_row_has(data.qis, block)) continue;
    auto pair = variables.get_quad_pair(kPairCodes[block]);
    // A block is included by whether any row has its terms, not this row, because the one
    // expression serves every row of both sides.
    if (!pair) return missing_class(kPairCodes[block]);
    Expression sum = TW_TRY(row_block_sum(row, kPairCodes[block], kPairNames[block], "Q", {pair->first, pair->second}));
    quadratic = add(std::move(quadratic), std::move(sum));
  }
  Expression linear = Expression::integer(0);
  for (std::size_t c = 0; c < kClassCodes.size(); ++c) {
    if (!any_row_has(data.bis, c)) continue;
    const auto& entry = variables.get(kClassTypes[c]);
    if (!entry) return missing_class(kClassCodes[c]);
    Expression sum = TW_TRY(row_block_sum(row, kClassCodes[c], kClassNames[c], "b", {entry->first}));
    linear = add(std::move(linear), std::move(sum));
  }
  return add(std::move(quadratic), std::move(linear));
}

Result<PyProblem> get_corresponding_problem(const InstanceData& data) {
  ProblemVariables variables;
  // Binary variables get no bound placeholders; only the count nb, made only when the file has
  // binary variables.
  if (data.nb > 0) {
    Expression nb = TW_TRY(placeholder("nb", 0, "Number of binary variables", "N^B"));
    Expression xb(DecisionVar::new_binary("xb", {nb}, "x^B", "Binary variables"));
    variables.set(VarType::Binary, std::move(xb), std::move(nb));
  }
  // The bounded classes: count, upper bounds, lower bounds, in that order.
  struct Bounded {
    bool present;
    VarType type;
    DecisionVarKind kind;
    const char* count[3];  // name, description, LaTeX
    const char* upper[3];
    const char* lower[3];
    const char* variable[3];
  };
  // Lets the integer and continuous classes share one loop; a class whose count is zero is skipped
  // and stays unset in `variables`.
  const Bounded bounded[] = {
      {data.ni > 0,
       VarType::Integer,
       DecisionVarKind::Integer,
       {"ni", "Number of integer variables", "N^I"},
       {"ui", "Upper bounds for integer variables", "u^I"},
       {"li", "Lower bounds for integer variables", "l^I"},
       {"xi", "Integer variables", "x^I"}},
      {data.nr > 0,
       VarType::Continuous,
       DecisionVarKind::Continuous,
       {"nr", "Number of real variables", "N^R"},
       {"ur", "Upper bounds for real variables", "u^R"},
       {"lr", "Lower bounds for real variables", "l^R"},
       {"xr", "Real variables", "x^R"}},
  };
  for (const Bounded& b : bounded) {
    if (!b.present) continue;
    Expression count = TW_TRY(placeholder(b.count[0], 0, b.count[1], b.count[2]));
    Expression upper_bound = TW_TRY(placeholder(b.upper[0], 1, b.upper[1], b.upper[2]));
    Expression lower_bound = TW_TRY(placeholder(b.lower[0], 1, b.lower[1], b.lower[2]));
    // The variable has shape {count}; its bounds come from the 1-dimensional placeholders, lower
    // first although upper was built first.
    Expression x(TW_TRY(DecisionVar::try_new_bounded(b.kind, b.variable[0], {count}, std::move(lower_bound),
                                                     std::move(upper_bound), b.variable[2], b.variable[1])));
    variables.set(b.type, std::move(x), std::move(count));
  }

  Expression quadratic = Expression::integer(0);
  for (std::size_t block = 0; block < kPairCodes.size(); ++block) {
    // Objective blocks are chosen by the objective data q0 alone, apart from which blocks the
    // constraints use.
    if (data.q0.coefficients[block].empty()) continue;
    const std::string code = kPairCodes[block], name = kPairNames[block];
    auto pair = variables.get_quad_pair(code);
    if (!pair) return missing_class(code);
    Expression q0 = TW_TRY(placeholder("q0_" + code, 1, "Coefficients of " + name + " terms in the objective function",
                                       "Q^{0" + upper(code) + "}"));
    Expression col =
        TW_TRY(placeholder("q0_col_" + code, 2, "Column indices for " + name + " terms in the objective function",
                           "col^{0" + upper(code) + "}"));
    // Unlike constraint blocks, the objective's are not per row: q0 is 1-dimensional and q0_col
    // 2-dimensional. For block "bi" the sum over i is q0_bi[i] * xb[q0_col_bi[i, 0]] *
    // xi[q0_col_bi[i, 1]].
    Expression i = TW_TRY(
        element("i" + code, TW_TRY(length(q0)), "Index for " + name + " terms in the objective function", "i"));
    Expression first = TW_TRY(index(col, {i, Expression::integer(0)}));
    Expression second = TW_TRY(index(col, {i, Expression::integer(1)}));
    Expression term =
        mul(mul(TW_TRY(index(q0, {i})), TW_TRY(index(pair->first, {first}))), TW_TRY(index(pair->second, {second})));
    quadratic = add(std::move(quadratic), TW_TRY(sum_over(i, std::move(term))));
  }
  Expression linear = Expression::integer(0);
  for (std::size_t c = 0; c < kClassCodes.size(); ++c) {
    if (data.b0[c].empty()) continue;
    const std::string code = kClassCodes[c], name = kClassNames[c];
    const auto& entry = variables.get(kClassTypes[c]);
    if (!entry) return missing_class(code);
    Expression b0 = TW_TRY(placeholder("b0_" + code, 1,
                                       "Coefficients of linear " + name + " terms in the objective function",
                                       "b^{0" + upper(code) + "}"));
    // The linear objective is dense: i runs over the class's count placeholder, not the length of
    // b0, so b0 holds one coefficient per variable, giving the sum over i of b0[i] * x[i].
    Expression i = TW_TRY(element("i" + code, entry->second,
                                  "Index for " + name + " term linear coefficients (obf function)", "i"));
    linear = add(std::move(linear), TW_TRY(sum_over(i, mul(TW_TRY(index(b0, {i})), TW_TRY(index(entry->first, {i}))))));
  }
  // c0 enters the expression as a literal number rather than through a placeholder.
  Expression objective = add(add(std::move(quadratic), std::move(linear)), Expression::floating(data.c0));

  ConstraintMap constraints;
  // The >= side goes first; a side with no rows is left out, so the map holds zero, one or two
  // constraints.
  for (const auto& [spec, idx] : {std::pair{&kGreaterThanEq, &data.gte_idx}, std::pair{&kLessThanEq, &data.lte_idx}}) {
    if (idx->empty()) continue;
    constraints.insert_or_assign(spec->name, TW_TRY(side_constraint(*spec, data, variables)));
  }
  // Every sense other than ObjSense::Max gives Minimize.
  ProblemSense sense = data.sense == ObjSense::Max ? ProblemSense::Maximize : ProblemSense::Minimize;
  return PyProblem(data.name, sense, std::move(objective), std::move(constraints), CustomPenaltyTermMap{});
}

}  // namespace tw::qplib
