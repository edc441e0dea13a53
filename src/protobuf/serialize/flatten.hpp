#pragma once
// Expressions and conditions as flat node lists: children before parents,
// each distinct node message stored once, operands named by position.
#include <deque>
#include <unordered_map>
#include <vector>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "protobuf/message/message.hpp"

namespace tw::pb {

// One node list being filled: an Expr's, or a forall list's shared by all
// its entries.
class ExprSerializer {
 public:
  ExprSerializer() = default;
  ExprSerializer(const ExprSerializer&) = delete;
  ExprSerializer& operator=(const ExprSerializer&) = delete;

  // Writes the tree under `root` (an expression, a condition or an element)
  // and returns the id of the node that stands for it. Fails only for the
  // shapes the format cannot hold: an element over a subscript of a
  // decision variable or of a subscript, and a product nested in a
  // LaTeX-carrying product with no factor.
  Result<NodeId> visit(const TreeRef& root);

  std::vector<ExprNode> take_nodes() { return std::move(nodes_); }

 private:
  // A model node being written: its children wait in pending_ from
  // `base`, their ids gather on ids_ as they are written.
  struct Frame {
    const TreeRef* ref;
    std::size_t base;
    std::size_t count = 0;
    std::size_t next = 0;
    // A sum or product simplified to one term: that term's id stands for it.
    bool alias = false;
    // The node may be met again (see done_): its id is remembered.
    bool remembered = false;
    // The children sit in a term buffer other nodes share, so each may be
    // met again whatever its own count.
    bool children_shared = false;
  };
  Status plan(const TreeRef& ref, Frame& frame);
  ExprNode message(const Frame& frame, const NodeId* ids) const;
  NodeId insert(ExprNode node);

  void grow_slots();

  // The node list, with an open-addressing index of it (slots_, see
  // insert) and each node's hash, so that growing the index never hashes a
  // node again.
  std::vector<ExprNode> nodes_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint64_t> slots_;
  // The id each shared model node got, by identity: a node with several
  // holders (e = min(e, e) in a loop) is walked once, not once per path. A
  // holder is a handle, or a term buffer that several sums share (each
  // step of `e = e + e * 2` appends to the same buffer, so the handle of
  // `e * 2` is held once yet read by every later sum). A node with one
  // holder has one parent and is met once anyway.
  std::unordered_map<const Node*, NodeId> done_;
  // Terms made by the simplification of sums and products. They live as
  // long as the list, so that no later node reuses an address in done_.
  std::deque<Expression> made_;
  // Walk state, kept to reuse its storage across visits.
  std::vector<Frame> frames_;
  std::vector<const TreeRef*> pending_;
  std::vector<NodeId> ids_;
};

// The terms a LaTeX-carrying sum is written with: nested sums merged in at
// any depth, the literals summed into one last term, a zero literal dropped.
std::vector<Expression> simplify_add_terms(const tw::CommutativeOp& sum);
// The factors a LaTeX-carrying product is written with: nested products
// merged in with their literals gathered at the front, and neighbouring
// powers of one base joined. Fails for a nested product with no factor.
Result<std::vector<Expression>> simplify_mul_terms(const tw::CommutativeOp& product);

// An Expr message with its own node list and a fresh id.
Result<Expr> serialize_expr(const Expression& expression);
Result<Expr> serialize_conditional_expr(const ConditionalExpr& condition);

}  // namespace tw::pb
