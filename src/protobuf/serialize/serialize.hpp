#pragma once
// Model objects as messages of the model format, and the encoded Header
// that to_protobuf returns. Every Expr and every message with an id gets a
// fresh random one; nothing is checked again on the way.
#include <string>
#include <variant>

#include "error/error.hpp"
#include "model/problem.hpp"
#include "protobuf/message/message.hpp"

namespace tw::pb {

Result<Problem> serialize_problem(const PyProblem& problem);
Result<Constraint> serialize_constraint(const PyConstraint& constraint);
Result<CustomPenaltyTerm> serialize_custom_penalty_term(const PyCustomPenaltyTerm& term);
// One node list shared by all entries, so equal sets are written once.
Result<ForallList> serialize_forall_list(const tw::ForallList& forall);

// What to_protobuf writes. Problems, constraints and penalty terms are
// borrowed: writing only reads them.
using SerializableObject = std::variant<const PyProblem*, const PyConstraint*, const PyCustomPenaltyTerm*,
                                        Expression, ConditionalExpr>;

// The bytes of one Header (version 1) whose body holds the object.
Result<std::string> to_protobuf(const SerializableObject& object);

}  // namespace tw::pb
