#pragma once
// Queries shared by the data operands and decision variables, whose nodes
// are also the handles of non-scalar operands (see placeholder.hpp).
#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

// The dimensionality of a placeholder, element, decision variable or
// subscript; 0 for every other node and for literals.
std::uint64_t operand_ndim(const TreeRef& operand) noexcept;

// The name of a placeholder, element or decision variable.
const std::string& operand_name(const TreeRef& operand) noexcept;

// The checked conversion of an operand into an arithmetic expression: the
// operand itself when it is a scalar, else the dimensionality error.
Result<Expression> scalar_expression(Expression operand);

}  // namespace tw
