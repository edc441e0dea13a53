#include <cmath>
#include <utility>
#include <vector>

#include "model/expression/node.hpp"

namespace tw {

Node& TreeRef::mutable_node() {
  Node* node = u_.node;
  if (node->ref_count() != 1) {
    Node* copy = node->clone();
    rc_retain(copy);
    rc_release(node);
    u_.node = copy;
  }
  return *u_.node;
}

namespace {

// Structural equality, and with `kUnchanged` the test whether a tree came
// back unchanged: there the same node is taken as equal without a look
// inside, and a NaN literal matches a NaN literal.
template <bool kUnchanged>
bool equal_trees(const TreeRef& a, const TreeRef& b) {
  std::vector<std::pair<const TreeRef*, const TreeRef*>> stack;
  std::vector<const TreeRef*> left;
  std::vector<const TreeRef*> right;
  stack.emplace_back(&a, &b);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->code() != y->code()) return false;
    if (x->is_number()) {
      if (x->number() == y->number()) continue;
      if (kUnchanged && std::isnan(x->number().to_double()) && std::isnan(y->number().to_double())) continue;
      return false;
    }
    // For equality, no shortcut for a node compared with itself: a NaN
    // literal inside it makes it unequal to itself.
    const Node& nx = x->node();
    const Node& ny = y->node();
    if (kUnchanged && &nx == &ny) continue;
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
  Hasher hasher;
  std::vector<const TreeRef*> stack{this};
  std::vector<const TreeRef*> children;
  while (!stack.empty()) {
    const TreeRef* t = stack.back();
    stack.pop_back();
    hasher.write_u8(static_cast<std::uint8_t>(t->code()));
    if (t->is_number()) {
      // Integers hash as the nearest double so that 2 and 2.0 agree, and
      // -0.0 as 0.0 so that values equal to 0 hash alike.
      double d = t->number().to_double();
      if (d == 0.0) d = 0.0;
      std::uint64_t bits;
      static_assert(sizeof bits == sizeof d);
      __builtin_memcpy(&bits, &d, sizeof bits);
      hasher.write_u64(bits);
      continue;
    }
    const Node& n = t->node();
    n.local_hash(hasher);
    children.clear();
    n.structural_children(children);
    hasher.write_u64(children.size());
    for (std::size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
  return hasher.finish();
}

}  // namespace tw
