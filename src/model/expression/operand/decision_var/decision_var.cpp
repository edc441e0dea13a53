/*
 * Builds decision variables, parses kind names, and handles division and subscripting of a
 * variable, along with its detector term. try_new_bounded checks each bound's dimension against
 * the shape, then with_texts attaches the LaTeX and the description; new_binary takes no bounds. A
 * variable can never be a divisor (err_rdiv only builds the error), and a variable can be divided
 * only by a divisor free of decision variables. index_by and index_by_moved share one path, which
 * checks the variable, then the items, then builds the subscript.
 */
#include "model/expression/operand/decision_var/decision_var.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/data_type.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"

namespace tw {

namespace {

// These words are in DecisionVarKind order and are indexed by the kind's integer value; the parser
// below tries all five in that order.
constexpr const char* kWords[] = {"Binary", "Integer", "Continuous", "SemiInteger", "SemiContinuous"};

// What the dimension messages call a variable of each kind, for its lower
// and its upper bound. The two nouns of a semi-integer variable differ, and
// messages that users match on keep them so.
struct BoundNouns {
  const char* lower;
  const char* upper;
};
constexpr BoundNouns kNouns[] = {
    {"a binary variable", "a binary variable"},
    {"an integer variable", "an integer variable"},
    {"a continuous variable", "a continuous variable"},
    {"a semi-integer variable", "a semi-integer integer variable"},
    {"a semi-continuous variable", "a semi-continuous variable"},
};

// A bound of dimension 0 is accepted for any shape. Otherwise the dimensions must match: for a
// shape of 2 axes, a bound of dimension 1 fails with "(= 1)" and "(= 2)" in the message.
Status check_bound_ndim(const DecisionVarBound& bound, std::uint64_t ndim, const char* which, const char* noun) {
  std::uint64_t d = bound_ndim(bound);
  if (d == 0 || d == ndim) return ok_status();
  return Error::modeling(std::string("the number of dimensions of a ") + which + " bound (= " + std::to_string(d) +
                         ") must be equal to zero or the number of " + noun + " (= " + std::to_string(ndim) + ")");
}

// "a BinaryVar named \"x\"": how the division messages name a variable.
std::string named(const Expression& variable) {
  const auto& v = variable.as<DecisionVar>();
  return std::string("a ") + kind_word(v.kind()) + "Var named \"" + v.name() + "\"";
}

// Both texts are always assigned, so an empty optional clears whatever text was there before.
Rc<DecisionVar> with_texts(Rc<DecisionVar> var, std::optional<std::string> latex,
                           std::optional<std::string> description) {
  var->set_description(std::move(description));
  *var->mutable_custom_latex() = std::move(latex);
  return var;
}

}  // namespace

const char* kind_word(DecisionVarKind kind) noexcept { return kWords[static_cast<int>(kind)]; }

// The match is exact and case-sensitive, so "binary" fails, and the message shows the input
// quoted.
Result<DecisionVarKind> decision_var_kind_from_str(std::string_view text) {
  for (int k = 0; k < 5; ++k)
    if (text == kWords[k]) return static_cast<DecisionVarKind>(k);
  return Error::value(
      "Unknown decision variable kind; expected `Binary', `Integer', `Continuous', `SemiInteger', or "
      "`SemiContinuous', but got: " +
      debug_quoted(text));
}

std::uint64_t bound_ndim(const DecisionVarBound& bound) noexcept { return operand_ndim(bound); }

// The argument must be a Subscript. The scalar check runs before the placeholder check, so a
// scalar subscripted decision variable gets the scalar message.
Result<DecisionVarBound> bound_from_subscript(Expression subscript) {
  const auto& s = subscript.as<Subscript>();
  if (s.ndim() == 0) return Error::modeling("the subscripted variable is a scalar");
  if (s.variable().code() != NodeCode::Placeholder)
    return Error::modeling("only a subscripted placeholder can be used as the bound of a decision variable");
  return subscript;
}

Rc<DecisionVar> DecisionVar::new_binary(std::string name, std::vector<Expression> shape,
                                        std::optional<std::string> latex, std::optional<std::string> description) {
  return with_texts(binary(std::move(name), std::move(shape)), std::move(latex), std::move(description));
}

Result<Rc<DecisionVar>> DecisionVar::try_new_bounded(DecisionVarKind kind, std::string name,
                                                     std::vector<Expression> shape, DecisionVarBound lower,
                                                     DecisionVarBound upper, std::optional<std::string> latex,
                                                     std::optional<std::string> description) {
  const BoundNouns& nouns = kNouns[static_cast<int>(kind)];
  // The lower bound is checked first, so when both bounds are wrong only the lower bound's error
  // is returned.
  if (Status s = check_bound_ndim(lower, shape.size(), "lower", nouns.lower); !s.ok()) return std::move(s).error();
  if (Status s = check_bound_ndim(upper, shape.size(), "upper", nouns.upper); !s.ok()) return std::move(s).error();
  return with_texts(make(kind, std::move(name), std::move(shape), std::move(lower), std::move(upper)),
                    std::move(latex), std::move(description));
}

Result<Expression> DecisionVar::try_div(const Expression& variable, Expression divisor) {
  // A failure to read the variable as a scalar expression wins over the divisor check. The
  // division itself is left to the general arithmetic.
  Expression dividend = TW_TRY(scalar_expression(variable));
  if (divisor.has_decision_var())
    return Error::modeling("Cannot divide " + named(variable) +
                           " by a decision variable or an expression containing a decision variable (right = " +
                           plain_text(divisor) + ").");
  return tw::try_div(std::move(dividend), std::move(divisor));
}

// This returns the error itself rather than a Result, since dividing by a variable is never
// allowed.
Error DecisionVar::err_rdiv(const Expression& variable, const Expression& dividend) {
  return Error::modeling("Cannot use " + named(variable) + " as a divisor (dividend = " + plain_text(dividend) + ").");
}

Result<Expression> DecisionVar::index_by(const Expression& variable, SubscriptList subscripts) {
  // The list's own storage is passed as a span, so both entries share one path. The items may be
  // moved from there.
  return index_by_moved(variable, std::span<Expression>(subscripts));
}

Result<Expression> DecisionVar::index_by_moved(const Expression& variable, std::span<Expression> subscripts) {
  // The variable is checked before the subscript items, so a bad variable is reported first.
  // try_new_moved may move out of the span's elements.
  Expression subscripted = TW_TRY(subscripted_variable(variable));
  if (Status s = check_subscript_items(subscripts); !s.ok()) return std::move(s).error();
  return Expression(TW_TRY(Subscript::try_new_moved(std::move(subscripted), subscripts)));
}

}  // namespace tw

namespace tw::ast {

// (dv 'name' (list shape...) kind lower upper); a bound is the term of its
// expression, placeholder or subscript, with no wrapper.
void add_into_expr(const DecisionVar& value, TermSteps& steps) {
  // The term's children are the interned name, the shape list, the kind and both bounds, in that
  // order, and the node marker closes it.
  steps.leaf(DetectorTerm::string_lit(intern(value.name())));
  steps.list_of(value.shape());
  steps.leaf(DetectorTerm::dvar_kind(value.kind()));
  // Each bound is visited as its own term, whether it is an expression, a placeholder or a
  // subscript.
  steps.visit(value.lower_bound());
  steps.visit(value.upper_bound());
  steps.node(TermKind::DecisionVar);
}

}  // namespace tw::ast
