#pragma once
// The common base of every tree node, and TreeRef, the 16-byte handle that
// Expression and ConditionalExpr share.
//
// Representation. The model is a tree of values with structural equality,
// and every operation that keeps a value takes a copy of it. Deep copies
// would make model building quadratic (each `+` copies its receiver), so a
// copy here is a new handle to the same immutable nodes, and names travel
// with the node that holds them. Nothing observable changes: a node is never
// modified while it has more than one holder; the few in-place changes
// (`set_latex`, extending a term list the caller owns) first copy the node
// when it is shared (copy-on-write), so a value held inside another
// expression never sees a later change of its source.
//
// Depth. Chains built in loops can be a million levels deep, so equality,
// hashing and destruction never recurse once per level: equality and hashing
// walk with an explicit stack, and nodes are released through the deferred
// queue of rc.hpp.
//
// Sharing within a tree. `e = abs(e) * floor(e)` repeated K times makes a
// tree of 2^K paths over 2K nodes, so nothing may cost a walk of every path
// where it can be avoided. A node caches its structural hash, computed once
// from its own fields and its children's hashes, with a flag telling whether
// a NaN literal sits anywhere below it; the cache is dropped whenever the
// node is handed out for change (mutable_node). A node is equal to itself
// unless that flag is set: NaN never equals itself here.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/expression/operand/number_lit.hpp"
#include "util/hasher.hpp"
#include "util/pool.hpp"
#include "util/rc.hpp"

namespace tw {

// Codes 0 to 9 follow the variant order of Expression; 10 and 11 are the two
// variants of ConditionalExpr. The printer's stack uses the same codes.
enum class NodeCode : std::uint8_t {
  NumberLit = 0,
  Placeholder = 1,
  Element = 2,
  DecisionVar = 3,
  Subscript = 4,
  ArrayLength = 5,
  UnaryOp = 6,
  BinaryOp = 7,
  CommutativeOp = 8,
  ReductionOp = 9,
  ComparisonOp = 10,
  LogicalOp = 11,
};

class TreeRef;

// Nodes live in the module's pool (util/pool.hpp). The code, kind, flags and
// one byte of the concrete class's own sit in the word of the reference
// count, so a node's header is its vtable pointer, that word and the hash.
//
// User LaTeX texts are rare, so they live in a table beside the nodes, keyed
// by node address, and a flag tells which nodes have an entry there: the
// slot would otherwise cost every node a word.
class Node : public RcObject, public Pooled {
 public:
  NodeCode code() const noexcept { return code_; }
  // The node's own kind value (unary, binary, commutative, ... kind), 0 for
  // nodes without one.
  std::uint8_t kind_value() const noexcept { return kind_; }
  // Whether the subtree holds a decision variable where the model looks for
  // one; fixed when the node is built, kept by every in-place change.
  bool has_decision_var() const noexcept { return (flags_ & kHasDecisionVar) != 0; }

  // The structural hash of the subtree, computed on first use.
  std::uint64_t structural_hash() const;
  // Whether a NaN literal sits in the subtree (so the node is not equal to
  // itself). Computed with the hash.
  bool holds_nan() const;
  bool hash_known() const noexcept { return (flags_ & kHashKnown) != 0; }

  // A copy of this node alone; its children are shared with the source.
  virtual Node* clone() const = 0;
  // Equality and hashing of the node's own fields. `other` has the same code.
  // The children reported by structural_children are compared by the caller.
  virtual bool local_eq(const Node& other) const = 0;
  virtual void local_hash(Hasher& hasher) const = 0;
  // The children that take part in equality and hashing, in walk order.
  virtual void structural_children(std::vector<const TreeRef*>& out) const = 0;
  // The user LaTeX text of this node, as the arithmetic and the printer see
  // it; null for a subscript, whose own LaTeX is part of its value instead
  // (Subscript::own_latex). An empty optional while no text was set.
  const std::optional<std::string>* custom_latex() const noexcept {
    return code_ == NodeCode::Subscript ? nullptr : latex_slot();
  }
  // The slot to set the user LaTeX in (every node has one).
  std::optional<std::string>* mutable_custom_latex();
  // The node's user LaTeX slot, whatever its code.
  const std::optional<std::string>* latex_slot() const noexcept;

 protected:
  Node(NodeCode code, std::uint8_t kind, bool has_decision_var) noexcept
      : code_(code), kind_(kind), flags_(has_decision_var ? kHasDecisionVar : 0) {}
  Node(const Node& other);
  Node& operator=(const Node&) = delete;
  ~Node() override;
  void set_has_decision_var(bool v) noexcept {
    flags_ = static_cast<std::uint8_t>(v ? flags_ | kHasDecisionVar : flags_ & ~kHasDecisionVar);
  }
  // A byte the concrete class uses as it likes (kept by clone).
  std::uint8_t aux() const noexcept { return aux_; }
  void set_aux(std::uint8_t v) noexcept { aux_ = v; }

 private:
  friend class TreeRef;
  friend void compute_hashes(const Node& root);
  static constexpr std::uint8_t kHashKnown = 1;
  static constexpr std::uint8_t kHoldsNan = 2;
  static constexpr std::uint8_t kHashFlags = kHashKnown | kHoldsNan;
  static constexpr std::uint8_t kHasDecisionVar = 4;
  static constexpr std::uint8_t kHasLatex = 8;

  NodeCode code_;
  std::uint8_t kind_;
  mutable std::uint8_t flags_;
  std::uint8_t aux_ = 0;
  mutable std::uint64_t hash_ = 0;
};

// Shared helper for node types: clone by copy construction.
template <class Derived, class Base = Node>
class NodeImpl : public Base {
 public:
  using Base::Base;
  Node* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

// A handle to a number literal (held inline) or to a node.
class TreeRef {
 public:
  NodeCode code() const noexcept { return code_; }
  bool is_number() const noexcept { return code_ == NodeCode::NumberLit; }
  NumericValue number() const noexcept {
    return num_float_ ? NumericValue::floating(u_.f) : NumericValue::integer(u_.i);
  }
  const Node& node() const noexcept { return *u_.node; }
  // The top node's kind value; 0 for a literal.
  std::uint8_t kind_value() const noexcept { return is_number() ? 0 : u_.node->kind_value(); }
  // The node itself, copied first when it has other holders. Only for
  // handles that hold a node, never for a number literal.
  Node& mutable_node();
  template <class T>
  const T& as() const noexcept {
    return static_cast<const T&>(node());
  }
  template <class T>
  T& mutable_as() {
    return static_cast<T&>(mutable_node());
  }

  bool has_decision_var() const noexcept { return !is_number() && u_.node->has_decision_var(); }
  // A literal, placeholder, element or decision variable: a node whose
  // children, if any, are not operands of its value.
  bool is_leaf() const noexcept {
    switch (code_) {
      case NodeCode::NumberLit:
      case NodeCode::Placeholder:
      case NodeCode::Element:
      case NodeCode::DecisionVar: return true;
      default: return false;
    }
  }
  // The user LaTeX of the top node; null for literals and nodes without one.
  const std::optional<std::string>* custom_latex() const noexcept {
    return is_number() ? nullptr : u_.node->custom_latex();
  }

  std::uint64_t hash() const;

  // Whether both handles hold the same node, or literals of the same type
  // and bits: equal at no cost, and what "unchanged" means to a rewrite.
  bool is_identical(const TreeRef& other) const noexcept {
    if (code_ != other.code_) return false;
    if (!is_number()) return u_.node == other.u_.node;
    if (num_float_ != other.num_float_) return false;
    return num_float_ ? std::bit_cast<std::uint64_t>(u_.f) == std::bit_cast<std::uint64_t>(other.u_.f)
                      : u_.i == other.u_.i;
  }

 protected:
  explicit TreeRef(NumericValue v) noexcept : code_(NodeCode::NumberLit), num_float_(v.is_float()) {
    if (num_float_) {
      u_.f = v.as_float();
    } else {
      u_.i = v.as_integer();
    }
  }
  explicit TreeRef(Node* node) noexcept : code_(node->code()), num_float_(false) {
    u_.node = node;
    rc_retain(node);
  }
  TreeRef(const TreeRef& other) noexcept { copy_from(other); }
  TreeRef(TreeRef&& other) noexcept { move_from(other); }
  TreeRef& operator=(const TreeRef& other) noexcept {
    if (this != &other) {
      TreeRef keep(other);
      release();
      move_from(keep);
    }
    return *this;
  }
  TreeRef& operator=(TreeRef&& other) noexcept {
    if (this != &other) {
      release();
      move_from(other);
    }
    return *this;
  }
  ~TreeRef() { release(); }

  friend bool tree_eq(const TreeRef& a, const TreeRef& b);

 private:
  void release() noexcept {
    if (!is_number()) rc_release(u_.node);
  }
  void copy_from(const TreeRef& other) noexcept {
    code_ = other.code_;
    num_float_ = other.num_float_;
    u_ = other.u_;
    if (!is_number()) rc_retain(u_.node);
  }
  void move_from(TreeRef& other) noexcept {
    code_ = other.code_;
    num_float_ = other.num_float_;
    u_ = other.u_;
    other.code_ = NodeCode::NumberLit;
    other.num_float_ = false;
    other.u_.i = 0;
  }

  union Payload {
    std::int64_t i;
    double f;
    Node* node;
  };
  NodeCode code_;
  bool num_float_;
  Payload u_;
};

// Structural equality of two trees, without recursion.
bool tree_eq(const TreeRef& a, const TreeRef& b);

// Whether `after` is `before` unchanged: structurally equal, where a node
// met again is equal without a look inside and NaN literals match. Unlike
// tree_eq, a tree holding a NaN is unchanged against itself, and the test
// costs nothing for a tree handed back as it was.
bool tree_unchanged(const TreeRef& before, const TreeRef& after);

}  // namespace tw
