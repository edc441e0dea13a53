/*
 * Answers the shared questions about data operands and decision variables, dimensionality and
 * name, by switching on the node code and reading the concrete node. scalar_expression builds on
 * both: it returns a zero-dimensional operand unchanged, and for any other operand builds a
 * modeling error that names the operand by its kind and name, or by its printed text for a
 * subscript.
 */
#include "model/expression/operand/operand.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "print/printer.hpp"

namespace tw {

std::uint64_t operand_ndim(const TreeRef& operand) noexcept {
  switch (operand.code()) {
    case NodeCode::Placeholder: return operand.as<Placeholder>().ndim();
    case NodeCode::Element: return operand.as<Element>().ndim();
    case NodeCode::DecisionVar: return operand.as<DecisionVar>().ndim();
    case NodeCode::Subscript: return operand.as<Subscript>().ndim();
    // Literals and every other node count as scalars here.
    default: return 0;
  }
}

const std::string& operand_name(const TreeRef& operand) noexcept {
  switch (operand.code()) {
    case NodeCode::Placeholder: return operand.as<Placeholder>().name();
    case NodeCode::Element: return operand.as<Element>().name();
    // The default case reads the node as a DecisionVar, so callers must pass only the three kinds
    // named in the header.
    default: return operand.as<DecisionVar>().name();
  }
}

Result<Expression> scalar_expression(Expression operand) {
  std::uint64_t ndim = operand_ndim(operand);
  // Scalars pass through unchanged; only a dimensioned operand reaches the error text below.
  if (ndim == 0) return operand;
  std::string what;
  switch (operand.code()) {
    case NodeCode::Placeholder: what = "Placeholder { name: " + operand_name(operand) + " }"; break;
    case NodeCode::Element: what = "Element { name: " + operand_name(operand) + " }"; break;
    case NodeCode::DecisionVar:
      // The word from kind_word is prefixed to "Var" to form the variable's kind in the message.
      what = std::string(kind_word(operand.as<DecisionVar>().kind())) + "Var { name: " + operand_name(operand) + " }";
      break;
    default:
      // operand_name has no subscript case, so a subscript (or any other dimensioned node) is
      // named by its printed text instead.
      return Error::modeling("the dimensionality of the subscripted variable `" + plain_text(operand) +
                             "` must be zero, but actually " + std::to_string(ndim));
  }
  return Error::modeling("the dimensionality of the " + what + " must be zero, but is actually " +
                         std::to_string(ndim));
}

}  // namespace tw
