/*
 * Builds ArrayLength nodes after checking that the operand can be measured, and gives each node
 * its detector-term form. length_at refuses a scalar subscript first, then array_of checks the
 * operand's kind and dimension, and finally ArrayLength::try_new checks the axis against that
 * dimension. Each step returns the operand unchanged or an Error, so the first failing check
 * decides the message. add_into_expr emits the array, then the axis as a number, then the node
 * marker.
 */
#include "model/expression/operand/array_length.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/subscript.hpp"
#include "print/printer.hpp"

namespace tw {

namespace {

// The name of a placeholder or element, or the plain text of a subscript.
std::string array_text(const Expression& array) {
  // A subscript has no name of its own, so it is shown by its plain text.
  return array.code() == NodeCode::Subscript ? plain_text(array) : operand_name(array);
}

}  // namespace

Result<Expression> array_of(Expression operand) {
  switch (operand.code()) {
    case NodeCode::Placeholder:
      if (operand_ndim(operand) == 0) return Error::modeling("the placeholder " + operand_name(operand) + " is a scalar");
      return operand;
    case NodeCode::Element:
      if (operand_ndim(operand) == 0) return Error::modeling("the element " + operand_name(operand) + " is a scalar");
      return operand;
    // Any other code is read as a Subscript; only placeholders, elements and subscripts reach
    // here.
    default:
      // This check comes before the scalar check, so a scalar subscripted decision variable is
      // reported as a decision variable here; through length_at the scalar message wins instead.
      if (operand.as<Subscript>().variable().code() == NodeCode::DecisionVar)
        return Error::modeling("the subscripted variable " + plain_text(operand) + " is a decision variable");
      if (operand_ndim(operand) == 0)
        return Error::modeling("the subscripted variable " + plain_text(operand) + " is a scalar");
      return operand;
  }
}

Result<Rc<ArrayLength>> length_at(Expression operand, std::uint64_t axis) {
  if (operand.code() == NodeCode::Subscript && operand_ndim(operand) == 0)
    return Error::modeling("Can't get length of a scalar");
  Expression array = TW_TRY(array_of(std::move(operand)));
  return ArrayLength::try_new(std::move(array), axis);
}

Result<Rc<ArrayLength>> ArrayLength::try_new(Expression array, std::uint64_t axis, std::optional<std::string> latex,
                                             std::optional<std::string> description) {
  // A 2-dimensional array accepts axis 0 or 1, and axis 2 fails. A scalar has dimension 0, so
  // every axis fails for it.
  if (axis >= operand_ndim(array))
    return Error::modeling("axis " + std::to_string(axis) + " is out of bounds for the axis of the array " +
                           array_text(array));
  return Rc<ArrayLength>::make(std::move(array), axis, std::move(latex), std::move(description));
}

}  // namespace tw

namespace tw::ast {

// (arr-len array axis)
void add_into_expr(const ArrayLength& value, TermSteps& steps) {
  steps.visit(value.array());
  // The axis becomes a double in the term, so values above 2^53 lose precision.
  steps.leaf(DetectorTerm::number(static_cast<double>(value.axis())));
  steps.node(TermKind::ArrayLength);
}

}  // namespace tw::ast
