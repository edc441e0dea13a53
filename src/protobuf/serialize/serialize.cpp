/*
 * Builds model-format messages from model objects and encodes one Header around the result. Each
 * Expr gets its own node list through serialize_expr. The entries of a forall list share one
 * ExprSerializer, so equal subtrees across entries are stored once. to_protobuf draws the Header's
 * id, dispatches on the object's kind through Body to fill the matching body member, sets the
 * version and encodes. Any failure returns at once through TW_TRY, and nothing is encoded.
 */
#include "protobuf/serialize/serialize.hpp"

#include "protobuf/message/wire.hpp"
#include "protobuf/serialize/flatten.hpp"
#include "util/uuid.hpp"

namespace tw::pb {

Result<ForallList> serialize_forall_list(const tw::ForallList& forall) {
  // One serializer for all entries. Each entry's element is written before its condition, and both
  // ids refer to the shared expr_nodes list.
  ExprSerializer serializer;
  ForallList out;
  for (const Forall& entry : forall.entries()) {
    Index index;
    index.element_id = TW_TRY(serializer.visit(entry.element));
    // condition_id stays unset when the entry has no condition.
    if (entry.condition) index.condition_id = TW_TRY(serializer.visit(*entry.condition));
    out.indices.push_back(index);
  }
  out.expr_nodes = serializer.take_nodes();
  return out;
}

Result<Constraint> serialize_constraint(const PyConstraint& constraint) {
  Constraint out;
  out.id = uuid_v4();
  out.name = constraint.name();
  out.left = TW_TRY(serialize_expr(constraint.left()));
  out.right = TW_TRY(serialize_expr(constraint.right()));
  out.forall_list = TW_TRY(serialize_forall_list(constraint.forall()));
  // The model's sense ordinal is shifted by one, so ordinal 0 is written as 1.
  out.sense = static_cast<std::int32_t>(constraint.sense()) + 1;
  return out;
}

Result<CustomPenaltyTerm> serialize_custom_penalty_term(const PyCustomPenaltyTerm& term) {
  CustomPenaltyTerm out;
  out.id = uuid_v4();
  out.name = term.name();
  out.term = TW_TRY(serialize_expr(term.expression()));
  out.forall_list = TW_TRY(serialize_forall_list(term.forall()));
  return out;
}

Result<Problem> serialize_problem(const PyProblem& problem) {
  Problem out;
  out.objective_function = TW_TRY(serialize_expr(problem.objective()));
  for (const auto& [name, constraint] : problem.constraints())
    out.constraints.emplace(name, TW_TRY(serialize_constraint(constraint)));
  for (const auto& [name, term] : problem.custom_penalty_terms())
    out.custom_penalty_terms.emplace(name, TW_TRY(serialize_custom_penalty_term(term)));
  out.id = uuid_v4();
  out.name = problem.name();
  out.sense = static_cast<std::int32_t>(problem.sense()) + 1;
  return out;
}

namespace {

// A visitor that writes the serialized object into the body member for its kind. Expressions and
// conditions both fill kExpr.
struct Body {
  Header& header;
  Status operator()(const PyProblem* p) {
    header.body.emplace<field::kProblem>(TW_TRY(serialize_problem(*p)));
    return ok_status();
  }
  Status operator()(const PyConstraint* c) {
    header.body.emplace<field::kConstraint>(TW_TRY(serialize_constraint(*c)));
    return ok_status();
  }
  Status operator()(const PyCustomPenaltyTerm* t) {
    header.body.emplace<field::kCustomPenaltyTerm>(TW_TRY(serialize_custom_penalty_term(*t)));
    return ok_status();
  }
  // An expression and a condition share the Expr member.
  Status operator()(const Expression& e) {
    header.body.emplace<field::kExpr>(TW_TRY(serialize_expr(e)));
    return ok_status();
  }
  Status operator()(const ConditionalExpr& c) {
    header.body.emplace<field::kExpr>(TW_TRY(serialize_conditional_expr(c)));
    return ok_status();
  }
};

}  // namespace

Result<std::string> to_protobuf(const SerializableObject& object) {
  Header header;
  header.id = uuid_v4();
  // A failed body returns before the version is set or anything is encoded.
  if (Status s = std::visit(Body{header}, object); !s.ok()) return std::move(s).error();
  header.version = 1;
  std::string out;
  // encode gives a CapacityShortfall only when it wrote nothing, and that case becomes a
  // serialization error.
  if (encode(header, out))
    return Error::of(ErrorClass::ProtobufSerializationError,
                     "failed to encode the Problem because the buffer did not have sufficient capacity.");
  return out;
}

}  // namespace tw::pb
