#pragma once
// The one traversal of expression and condition trees.
//
// A visitor is any value with a member `Step enter(const TreeRef&)` and,
// optionally, `void leave(const TreeRef&)`. The walk goes depth first and
// meets the children of every node in the fixed order of
// `Node::structural_children`:
//   element          its set: range start then end, or the set operand
//   decision var     each shape entry, then the upper bound, then the lower
//   subscript        the subscripted variable, then each subscript
//   array length     the array (the axis is no child)
//   unary op         the operand
//   binary op        left, then right
//   commutative op   each term in stored order (a sum's literal last, a
//                    product's first)
//   reduction        the index element, the condition if any, the operand
//   comparison       left, then right
//   logical op       each term
// Placeholders (whose shapes are not walked) and number literals are leaves.
// Visitors that record first occurrences rely on this order.
//
// `enter` decides what happens next (Step). Every node entered with Into or
// Over is later passed to `leave`, after its children; a visitor keeps its
// own stack there when it needs to know a node's parent.
//
// Trees can be a million levels deep, so the walk keeps its own stack and
// never recurses.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "model/expression/conditional_expr.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "util/interrupt.hpp"

namespace tw {

enum class Step : std::uint8_t {
  Into,  // walk the node's children, then leave the node
  Over,  // leave the node without walking its children
  Stop,  // end the walk at once; nothing more is entered or left
};

// Every handle the walk meets is held in an Expression (codes 0 to 9) or a
// ConditionalExpr (codes 10 and 11); a visitor that keeps a node takes a
// copy of it through these.
inline const Expression& expression_of(const TreeRef& t) noexcept { return static_cast<const Expression&>(t); }
inline const ConditionalExpr& condition_of(const TreeRef& t) noexcept {
  return static_cast<const ConditionalExpr&>(t);
}

// The shared nodes a walk has entered, for visitors whose result a second
// visit of a node cannot change: such a visitor steps Over a node met
// before, so a tree of 2^K paths over 2K nodes costs 2K visits. A node with
// a single holder is reached again only through a shared ancestor, which is
// itself skipped, so only nodes with more than one holder are recorded.
// A sum or product whose term buffer other nodes share counts as shared
// too: each step of `e = e + e * 2` appends `e * 2` to the buffer of all the
// earlier sums, so that term has one handle yet is reached through every
// later sum. Recording those sums keeps the walk to one pass over each
// one's terms.
// The first few sit in a small array: most walks (a constraint, a term) meet
// only a handful, and a set would cost an allocation for each.
class SeenNodes {
 public:
  bool first_visit(const TreeRef& t) {
    if (t.is_number()) return true;
    if (t.node().ref_count() == 1 &&
        (t.code() != NodeCode::CommutativeOp || !t.as<CommutativeOp>().shares_terms()))
      return true;
    const Node* node = &t.node();
    if (many_.empty()) {
      for (std::size_t i = 0; i < few_count_; ++i)
        if (few_[i] == node) return false;
      if (few_count_ < kFew) {
        few_[few_count_++] = node;
        return true;
      }
      many_.insert(few_, few_ + kFew);
    }
    return many_.insert(node).second;
  }

 private:
  static constexpr std::size_t kFew = 16;
  const Node* few_[kFew];
  std::size_t few_count_ = 0;
  std::unordered_set<const Node*> many_;
};

namespace visit_detail {

template <class V>
concept Leaves = requires(V& v, const TreeRef& t) { v.leave(t); };

struct Frame {
  const TreeRef* node;
  bool leaving;
};

// The walk's stack: the first frames in place, the rest in a vector. A walk
// runs for every constraint or term added to a problem, and most need a
// few dozen frames at most, which then cost no allocation.
class FrameStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  void push_back(Frame f) {
    if (size_ < kInPlace) {
      in_place_[size_] = f;
    } else {
      spilled_.push_back(f);
    }
    ++size_;
  }
  Frame pop() noexcept {
    --size_;
    if (size_ < kInPlace) return in_place_[size_];
    Frame f = spilled_.back();
    spilled_.pop_back();
    return f;
  }

 private:
  static constexpr std::size_t kInPlace = 32;
  Frame in_place_[kInPlace];
  std::size_t size_ = 0;
  std::vector<Frame> spilled_;
};

// The children of the node being entered, in one buffer for every walk:
// filled and emptied onto the stack between two visitor calls, so a visitor
// that walks another tree meanwhile does not disturb it. Every walk runs
// under the interpreter lock, so no two use it at once.
inline std::vector<const TreeRef*>& children_buffer() {
  static std::vector<const TreeRef*> children;
  return children;
}

}  // namespace visit_detail

// Walks the tree under `root`. Returns false when the visitor stopped it.
template <class V>
bool walk(const TreeRef& root, V& visitor) {
  visit_detail::FrameStack stack;
  stack.push_back({&root, false});
  InterruptPoll poll;
  while (!stack.empty()) {
    poll.tick();
    visit_detail::Frame frame = stack.pop();
    if constexpr (visit_detail::Leaves<V>) {
      if (frame.leaving) {
        visitor.leave(*frame.node);
        continue;
      }
    }
    Step step = visitor.enter(*frame.node);
    if (step == Step::Stop) return false;
    if constexpr (visit_detail::Leaves<V>) stack.push_back({frame.node, true});
    if (step == Step::Into && !frame.node->is_number()) {
      std::vector<const TreeRef*>& children = visit_detail::children_buffer();
      children.clear();
      frame.node->node().structural_children(children);
      for (std::size_t i = children.size(); i-- > 0;) stack.push_back({children[i], false});
    }
  }
  return true;
}

// Walks each root in order with the same visitor. Returns false when the
// visitor stopped the walk; the remaining roots are not entered.
template <class Roots, class V>
bool walk_all(const Roots& roots, V& visitor) {
  for (const TreeRef& root : roots)
    if (!walk(root, visitor)) return false;
  return true;
}

}  // namespace tw
