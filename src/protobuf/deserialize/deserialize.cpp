/*
 * Turns a decoded protobuf buffer into a model object. from_protobuf decodes a header, accepts
 * only schema version 1 and dispatches on the body's variant index to the problem, constraint,
 * penalty-term or expression builder. Each builder checks its enum range and required fields and
 * turns any failure into a ProtobufDeserializationError, which TW_TRY passes upward, so the first
 * failing part ends the whole build. A problem rebuilds its constraints and penalty terms with the
 * same functions used for standalone messages.
 */
#include "protobuf/deserialize/deserialize.hpp"

#include <string>

#include "protobuf/deserialize/rebuild.hpp"
#include "protobuf/message/wire.hpp"

namespace tw::pb {

namespace {

// Gives every decoding failure in this file the same error class.
Error bad(std::string text) { return Error::of(ErrorClass::ProtobufDeserializationError, std::move(text)); }

// A side or term that must be there.
Result<Expression> required_expr(const std::optional<Expr>& expr, const char* missing) {
  // An absent side or term becomes an error carrying the caller's message instead of being
  // deserialized.
  if (!expr) return bad(missing);
  return deserialize_expr(*expr);
}

Result<tw::ForallList> optional_forall(const std::optional<ForallList>& forall) {
  // An absent forall list means an empty one, not an error.
  if (!forall) return tw::ForallList();
  return deserialize_forall_list(*forall);
}

}  // namespace

Result<PyConstraint> deserialize_constraint(const Constraint& m) {
  // Only wire senses 1 to 3 are accepted; 0 and anything above 3 are rejected.
  if (m.sense < 1 || m.sense > 3)
    return bad(
        "failed to decode the input buffer because it did not contain a Protobuf message according to a constraint "
        "equality.");
  // The wire value is one above the enum's: wire 1 gives ConstraintSense value 0, and wire 3 gives
  // 2.
  auto sense = static_cast<tw::ConstraintSense>(m.sense - 1);
  Expression left =
      TW_TRY(required_expr(m.left, "failed to decode the input buffer because a Constraint message has no left side."));
  Expression right = TW_TRY(
      required_expr(m.right, "failed to decode the input buffer because a Constraint message has no right side."));
  tw::ForallList forall = TW_TRY(optional_forall(m.forall_list));
  // try_new can still reject the parts, and its error is returned as it is.
  return PyConstraint::try_new(m.name, sense, std::move(left), std::move(right), std::move(forall));
}

Result<PyCustomPenaltyTerm> deserialize_custom_penalty_term(const CustomPenaltyTerm& m) {
  Expression term = TW_TRY(
      required_expr(m.term, "failed to decode the input buffer because a CustomPenaltyTerm message has no term."));
  tw::ForallList forall = TW_TRY(optional_forall(m.forall_list));
  return PyCustomPenaltyTerm::try_new(m.name, std::move(term), std::move(forall));
}

Result<PyProblem> deserialize_problem(const Problem& m) {
  // Problem senses run from 1 to 2 on the wire and shift down by one, as constraint senses do.
  if (m.sense < 1 || m.sense > 2)
    return bad(
        "failed to decode the input buffer because it did not contain a Protobuf message according to a problem "
        "sense.");
  auto sense = static_cast<tw::ProblemSense>(m.sense - 1);
  Expression objective = TW_TRY(required_expr(
      m.objective_function,
      "failed to decode the input buffer because it did not contain a Protobuf message according to an objective "
      "function."));
  // Each entry is kept under its key, whatever name its message carries.
  ConstraintMap constraints;
  // The first constraint that fails returns its error at once, and the entries after it are not
  // read.
  for (const auto& [key, c] : m.constraints) constraints.emplace(key, TW_TRY(deserialize_constraint(c)));
  CustomPenaltyTermMap terms;
  for (const auto& [key, t] : m.custom_penalty_terms) terms.emplace(key, TW_TRY(deserialize_custom_penalty_term(t)));
  return PyProblem(m.name, sense, std::move(objective), std::move(constraints), std::move(terms));
}

Result<DeserializedObject> from_protobuf(std::string_view bytes) {
  Result<Header> decoded = decode(bytes);
  // Any decoding error is replaced by one generic message.
  if (!decoded.ok())
    return bad("failed to decode the input buffer because it did not contain a valid Protobuf message.");
  const Header& header = *decoded;
  // Version 0 gets its own message naming the minimum version.
  if (header.version == 0)
    return bad(
        "the input schema has an unsupported version: 0. The minimum supported version is 1. Please update the "
        "tarnwick to generate the model.");
  // Any other version but 1, for example 2, is reported with its number as above the maximum.
  if (header.version != 1)
    return bad("the input schema has an unsupported version: " + std::to_string(header.version) +
               ". The maximum supported version is 1. Please update the tarnwick to receive the model");
  // The field constants are compared with the variant index, so each must equal its alternative's
  // position in the header body.
  switch (header.body.index()) {
    case field::kProblem: return DeserializedObject(TW_TRY(deserialize_problem(std::get<field::kProblem>(header.body))));
    case field::kConstraint:
      return DeserializedObject(TW_TRY(deserialize_constraint(std::get<field::kConstraint>(header.body))));
    case field::kCustomPenaltyTerm:
      return DeserializedObject(
          TW_TRY(deserialize_custom_penalty_term(std::get<field::kCustomPenaltyTerm>(header.body))));
    case field::kExpr: {
      // A condition costs one failed reading as an expression first; the
      // error reported is the condition's.
      const Expr& expr = std::get<field::kExpr>(header.body);
      // The expression reading is tried first, and its error is dropped if it fails.
      if (Result<Expression> e = deserialize_expr(expr); e.ok()) return DeserializedObject(std::move(e).value());
      return DeserializedObject(TW_TRY(deserialize_conditional_expr(expr)));
    }
    // Any other body alternative is reported as not containing a Problem message.
    default: return bad("failed to decode the input buffer because it did not contain a Problem message.");
  }
}

}  // namespace tw::pb
