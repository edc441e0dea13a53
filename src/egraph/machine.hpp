#pragma once
// The compiled form of a searcher pattern: a flat program of steps, one per
// operator node of the pattern in pre-order (a node before its children,
// children left to right), run as nested loops with an explicit stack.
//
// Step k loops over the nodes of the class its parent step's chosen node
// has at that child; choosing a node binds the node's variable children at
// once (or checks them against earlier bindings), so a wrong repeat prunes
// before the deeper steps run. The loops nest in pre-order, so matches come
// out in the order of a depth-first search over the class's nodes in stored
// order: the order every run relies on to build the same graph.
//
// A machine owns its scratch (per-step cursors, the trail of bindings to
// undo), so one machine serves every class of a search without allocating;
// the program itself is shared and immutable. On a rebuilt graph it reads
// the graph's compact search copy of each class (ids already canonical);
// on any other it copies a class's nodes into its scratch and takes every
// child through its representative.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/subst.hpp"

namespace tw::egraph {

template <Language L>
class Program {
 public:
  // A child of a step's node: a variable, or the step matching that child.
  struct Child {
    bool is_var;
    std::uint32_t index;  // the variable, or the step
    std::uint32_t key;    // the step's operator key
  };
  struct Step {
    L node;
    std::uint32_t first_child;  // into `children`
    std::uint32_t n_children;
  };

  Program() = default;
  // `entries` are flat, children before parents, root last.
  explicit Program(const std::vector<std::variant<Var, L>>& entries) {
    const auto root = static_cast<std::uint32_t>(entries.size() - 1);
    if (const Var* v = std::get_if<Var>(&entries[root])) {
      bare_var_ = *v;
      return;
    }
    // Pre-order with an explicit stack: a popped node becomes the next step,
    // its node children are pushed right to left so the leftmost comes next.
    // A node child's step is known once it is popped, so the parent's child
    // entry is patched then.
    struct Pending {
      std::uint32_t entry;
      std::uint32_t parent_child;  // index into children_, or none for the root
    };
    constexpr auto kNone = static_cast<std::uint32_t>(-1);
    std::vector<Pending> stack{{root, kNone}};
    while (!stack.empty()) {
      Pending p = stack.back();
      stack.pop_back();
      const auto step = static_cast<std::uint32_t>(steps_.size());
      if (p.parent_child != kNone) children_[p.parent_child].index = step;
      const L& node = std::get<L>(entries[p.entry]);
      auto kids = node.children();
      const auto first = static_cast<std::uint32_t>(children_.size());
      steps_.push_back(Step{node, first, static_cast<std::uint32_t>(kids.size())});
      for (Id kid : kids) {
        const Var* v = std::get_if<Var>(&entries[kid]);
        children_.push_back(Child{v != nullptr, v ? *v : 0u, v ? 0u : static_cast<std::uint32_t>(std::get<L>(entries[kid]).op_key())});
      }
      for (std::size_t i = kids.size(); i-- > 0;)
        if (!children_[first + i].is_var) stack.push_back(Pending{kids[i], static_cast<std::uint32_t>(first + i)});
    }
  }

  bool is_bare_var() const noexcept { return steps_.empty(); }
  Var bare_var() const noexcept { return bare_var_; }
  const std::vector<Step>& steps() const noexcept { return steps_; }
  const Child* children(const Step& s) const noexcept { return children_.data() + s.first_child; }

 private:
  std::vector<Step> steps_;
  std::vector<Child> children_;
  Var bare_var_ = 0;
};

template <Language L, class N>
class Machine {
 public:
  explicit Machine(const Program<L>& program)
      : program_(program), frames_(program.steps().size()) {}

  // Calls `emit(subst)` for every match of the program in class `id`, in
  // order, until `emit` returns false; gives false when it did.
  template <class Emit>
  bool run(const EGraph<L, N>& graph, Id id, Emit&& emit) {
    Id cls = graph.find(id);
    if (program_.is_bare_var()) {
      Subst s;
      s.bind(program_.bare_var(), cls);
      return emit(static_cast<const Subst&>(s));
    }
    const auto& steps = program_.steps();
    const std::size_t n = steps.size();
    // A finished search unbinds all it bound; one stopped early leaves its
    // bindings, so clears them here.
    if (n_trail_ > 0) {
      subst_ = Subst();
      n_trail_ = 0;
    }
    std::size_t k = 0;
    start(graph, 0, cls);
    for (;;) {
      if (advance(graph, k)) {
        if (k + 1 == n) {
          if (!emit(static_cast<const Subst&>(subst_))) return false;
          undo(k);
        } else {
          ++k;
          start(graph, k, frames_[k].cls);
        }
        continue;
      }
      if (k == 0) return true;
      undo(--k);
    }
  }

 private:
  using SearchNode = typename EGraph<L, N>::SearchNode;
  struct Frame {
    const SearchNode* cur = nullptr;
    const SearchNode* end = nullptr;
    const Id* children = nullptr;  // the array the nodes' children are in
    Id cls = kNoId;
    std::uint32_t trail_mark = 0;
    // Whether the children are representatives already (a rebuilt graph).
    bool canonical = true;
    // The nodes of a class the graph has no search copy of, copied here.
    std::vector<SearchNode> scratch;
    std::vector<Id> scratch_children;
  };

  // Sets step k's cursor over the candidate nodes of class `cls`. In a
  // rebuilt graph the sorted nodes group by operator and only that group is
  // scanned (none where the class's mask lacks the operator); otherwise
  // every node is a candidate.
  void start(const EGraph<L, N>& graph, std::size_t k, Id cls) {
    Frame& f = frames_[k];
    f.trail_mark = n_trail_;
    f.cur = f.end = nullptr;
    if (graph.is_clean()) {
      if (auto nodes = graph.search_nodes(cls, program_.steps()[k].node.op_key())) {
        f.cur = nodes->data();
        f.end = f.cur + nodes->size();
        f.children = graph.search_children();
        f.canonical = true;
        return;
      }
    }
    f.scratch.clear();
    f.scratch_children.clear();
    for (const L& node : graph[cls].nodes) EGraph<L, N>::append_search_node(node, f.scratch, f.scratch_children);
    f.cur = f.scratch.data();
    f.end = f.cur + f.scratch.size();
    f.children = f.scratch_children.data();
    f.canonical = false;
  }

  // Moves step k to its next node that matches, binding its variable
  // children and aiming its node children's steps at their classes. A
  // node with children matches by operator and child count alone; one
  // without is compared whole, payload included.
  bool advance(const EGraph<L, N>& graph, std::size_t k) {
    Frame& f = frames_[k];
    const auto& step = program_.steps()[k];
    const std::uint32_t key = step.node.op_key();
    const auto* kids = program_.children(step);
    while (f.cur != f.end) {
      const SearchNode& sn = *f.cur++;
      if (sn.key != key) continue;
      if (step.n_children == 0 ? !sn.node->matches(step.node) : sn.n_children != step.n_children) continue;
      const Id* ids = f.children + sn.first_child;
      bool ok = true;
      for (std::uint32_t i = 0; i < step.n_children; ++i) {
        const Id cls = f.canonical ? ids[i] : graph.find(ids[i]);
        if (!kids[i].is_var) {
          // A child class without the child's operator fails that step for
          // every node; rejecting the node here spares the descent.
          if (f.canonical && !graph.may_hold_op(cls, kids[i].key)) {
            ok = false;
            break;
          }
          frames_[kids[i].index].cls = cls;
          continue;
        }
        const auto v = static_cast<Var>(kids[i].index);
        const Id bound = subst_[v];
        if (bound == kNoId) {
          subst_.bind(v, cls);
          trail_[n_trail_++] = v;
        } else if (bound != cls) {
          ok = false;
          break;
        }
      }
      if (ok) return true;
      undo(k);
    }
    return false;
  }

  // Unbinds what step k bound for its current node.
  void undo(std::size_t k) {
    const std::uint32_t mark = frames_[k].trail_mark;
    while (n_trail_ > mark) subst_.bind(trail_[--n_trail_], kNoId);
  }

  const Program<L>& program_;
  std::vector<Frame> frames_;
  // The variables bound so far, in binding order; each is bound once.
  std::array<Var, kMaxVars> trail_{};
  std::uint32_t n_trail_ = 0;
  Subst subst_;
};

}  // namespace tw::egraph
