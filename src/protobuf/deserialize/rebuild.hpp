#pragma once
// Model trees from the flat node lists of the model format, each node built
// through the model's own checked constructors, so a buffer yields only
// values those accept.
//
// The bytes are untrusted. A node may name only nodes before it (the writer
// always does), which rules out cycles; a body whose tree, expanded along
// every reference, would pass kMaxExpandedNodes is refused before anything
// is built; and the walk keeps its own stack, so a million-deep chain reads
// back. A node that several nodes name is built once per way of reading it
// (as an expression, a condition, an element, ...) and its value shared:
// model nodes are immutable, so this is the tree a rebuilding per reference
// would give.
#include <optional>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/forall.hpp"
#include "protobuf/message/message.hpp"

namespace tw::pb {

inline constexpr std::uint64_t kMaxExpandedNodes = 1'000'000'000;

// An Expr as an expression or as a condition. Fails with the error of the
// first check that refuses a node, in the order the format fixes.
Result<Expression> deserialize_expr(const Expr& expr);
Result<ConditionalExpr> deserialize_conditional_expr(const Expr& expr);

// A forall list's entries, each an element with an optional condition,
// checked by the model's forall-list conversion.
Result<tw::ForallList> deserialize_forall_list(const ForallList& forall);

}  // namespace tw::pb
