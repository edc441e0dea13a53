#pragma once
// Model objects from the bytes of the model format: the Header decoded, its
// version checked, its body rebuilt through the model's constructors.
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "model/problem.hpp"
#include "protobuf/message/message.hpp"

namespace tw::pb {

Result<PyProblem> deserialize_problem(const Problem& problem);
Result<PyConstraint> deserialize_constraint(const Constraint& constraint);
Result<PyCustomPenaltyTerm> deserialize_custom_penalty_term(const CustomPenaltyTerm& term);

// What from_protobuf returns; an Expr body is read as an expression first,
// then, when that fails, as a condition.
using DeserializedObject = std::variant<PyProblem, PyConstraint, PyCustomPenaltyTerm, Expression, ConditionalExpr>;

Result<DeserializedObject> from_protobuf(std::string_view bytes);

}  // namespace tw::pb
