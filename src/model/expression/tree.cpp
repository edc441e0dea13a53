#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/expression/node.hpp"
#include "util/interrupt.hpp"

namespace tw {

static_assert(sizeof(Node) == 24, "a node's header is its vtable pointer, one word and its hash");

Node& TreeRef::mutable_node() {
  Node* node = u_.node;
  if (node->ref_count() != 1) {
    Node* copy = node->clone();
    rc_retain(copy);
    rc_release(node);
    u_.node = copy;
  }
  u_.node->flags_ &= static_cast<std::uint8_t>(~Node::kHashFlags);
  return *u_.node;
}

namespace {

// Allocated once and never destroyed: nodes may outlive static destruction.
std::unordered_map<const Node*, std::optional<std::string>>& latex_table() {
  static auto* table = new std::unordered_map<const Node*, std::optional<std::string>>();
  return *table;
}

}  // namespace

Node::Node(const Node& other)
    : RcObject(other), code_(other.code_), kind_(other.kind_), flags_(other.flags_), aux_(other.aux_), hash_(other.hash_) {
  if (flags_ & kHasLatex) {
    const std::optional<std::string>& text = latex_table().at(&other);
    latex_table().emplace(this, text);
  }
}

Node::~Node() {
  if (flags_ & kHasLatex) latex_table().erase(this);
}

const std::optional<std::string>* Node::latex_slot() const noexcept {
  static const std::optional<std::string> none;
  if (!(flags_ & kHasLatex)) return &none;
  return &latex_table().find(this)->second;
}

std::optional<std::string>* Node::mutable_custom_latex() {
  std::optional<std::string>* slot = &latex_table()[this];
  flags_ |= kHasLatex;
  return slot;
}

namespace {

// The hash of a number literal: integers hash as the nearest double so that
// 2 and 2.0 agree, and -0.0 as 0.0 so that values equal to 0 hash alike.
void hash_number(Hasher& hasher, NumericValue value) {
  hasher.write_u8(static_cast<std::uint8_t>(NodeCode::NumberLit));
  double d = value.to_double();
  if (d == 0.0) d = 0.0;
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof d);
  __builtin_memcpy(&bits, &d, sizeof bits);
  hasher.write_u64(bits);
}

}  // namespace

// Children before parents, each node once: a node whose hash is known is
// not entered again, so shared subtrees cost one visit.
void compute_hashes(const Node& root) {
  if (root.flags_ & Node::kHashKnown) return;
  std::vector<std::pair<const Node*, bool>> stack{{&root, false}};
  std::vector<const TreeRef*> children;
  InterruptPoll poll;
  while (!stack.empty()) {
    poll.tick();
    auto [node, ready] = stack.back();
    if (node->flags_ & Node::kHashKnown) {
      stack.pop_back();
      continue;
    }
    children.clear();
    node->structural_children(children);
    if (!ready) {
      stack.back().second = true;
      for (std::size_t i = children.size(); i-- > 0;)
        if (!children[i]->is_number() && !(children[i]->node().flags_ & Node::kHashKnown))
          stack.emplace_back(&children[i]->node(), false);
      continue;
    }
    stack.pop_back();
    Hasher hasher;
    hasher.write_u8(static_cast<std::uint8_t>(node->code()));
    node->local_hash(hasher);
    hasher.write_u64(children.size());
    bool nan = false;
    for (const TreeRef* child : children) {
      if (child->is_number()) {
        hash_number(hasher, child->number());
        nan = nan || std::isnan(child->number().to_double());
      } else {
        const Node& c = child->node();
        hasher.write_u64(c.hash_);
        nan = nan || (c.flags_ & Node::kHoldsNan);
      }
    }
    node->hash_ = hasher.finish();
    node->flags_ |= Node::kHashKnown | (nan ? Node::kHoldsNan : 0);
  }
}

std::uint64_t Node::structural_hash() const {
  compute_hashes(*this);
  return hash_;
}

bool Node::holds_nan() const {
  compute_hashes(*this);
  return (flags_ & kHoldsNan) != 0;
}

namespace {

// Structural equality, and with `kUnchanged` the test whether a tree came
// back unchanged: there the same node is taken as equal without a look
// inside, and a NaN literal matches a NaN literal.
template <bool kUnchanged>
bool equal_trees(const TreeRef& a, const TreeRef& b) {
  // The same node or literal, without a stack: a tree handed back as it
  // was, or compared with itself.
  if (a.is_identical(b)) {
    if (kUnchanged) return true;
    if (a.is_number()) return a.number() == b.number();
    if (!a.node().holds_nan()) return true;
  }
  std::vector<std::pair<const TreeRef*, const TreeRef*>> stack;
  std::vector<const TreeRef*> left;
  std::vector<const TreeRef*> right;
  stack.emplace_back(&a, &b);
  InterruptPoll poll;
  while (!stack.empty()) {
    poll.tick();
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->code() != y->code()) return false;
    if (x->is_number()) {
      if (x->number() == y->number()) continue;
      if (kUnchanged && std::isnan(x->number().to_double()) && std::isnan(y->number().to_double())) continue;
      return false;
    }
    // A node is equal to itself unless a NaN literal sits inside it.
    const Node& nx = x->node();
    const Node& ny = y->node();
    if (&nx == &ny && (kUnchanged || !nx.holds_nan())) continue;
    if (nx.hash_known() && ny.hash_known() && nx.structural_hash() != ny.structural_hash()) return false;
    if (!nx.local_eq(ny)) return false;
    left.clear();
    right.clear();
    nx.structural_children(left);
    ny.structural_children(right);
    if (left.size() != right.size()) return false;
    for (std::size_t i = left.size(); i-- > 0;) stack.emplace_back(left[i], right[i]);
  }
  return true;
}

}  // namespace

bool tree_eq(const TreeRef& a, const TreeRef& b) { return equal_trees<false>(a, b); }

bool tree_unchanged(const TreeRef& before, const TreeRef& after) { return equal_trees<true>(before, after); }

std::uint64_t TreeRef::hash() const {
  if (!is_number()) return u_.node->structural_hash();
  Hasher hasher;
  hash_number(hasher, number());
  return hasher.finish();
}

}  // namespace tw
