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
// On a rebuilt graph five shortcuts keep that order while skipping nodes
// that cannot match:
// - A childless pattern node (a leaf such as "0") matches exactly the node
//   equal to it, which the graph holds in one class at most; so it is no
//   step of its own but a test that the child class is that class.
// - A step whose leading children are known on entry (variables bound by
//   earlier steps, leaves) scans only the nodes with those children: a
//   class's nodes of one operator are sorted by their children, so these
//   form one run, found by binary search.
// - A step with some other child known on entry, entered again for the
//   class it scanned last (the inner loop of a join such as
//   "(* (** ?a ?c) (** ?b ?c))"), keeps a filter of the classes at that
//   child and skips the class when the bound class is not among them; with
//   enough nodes it indexes the class's nodes by that child once and then
//   visits only the nodes with the bound class, in stored order (the
//   index serves the rest of the search, the outer loop coming back to
//   the class included). Where an earlier step binds that child's
//   variable while the later step's class is already chosen, the binding
//   step tests it first (Program::Probe); entered again for the class it
//   scanned last, it indexes that class by the binding child and visits
//   only the nodes the test lets through (narrow_by_probe).
// - A step over one known child, as (- ?a) in "(+ ?a (- ?a))", has its
//   node determined: its parent tests that the class it would enter is
//   the one class holding that node (Program::Determined).
// - A searcher of one step, or of one step and the steps it determines,
//   runs in a loop of its own, class by class (search_one_step); one of a
//   root over one or two steps of variables and leaves runs in nested
//   loops of its own, root node by root node (search_flat).
// Searching the graph as the last rebuild left it (the runner's way), each
// step tests a node by its plan (Program::Plan), made with the program, in
// a loop made for the kinds of test the plan has. A search whose matches
// are dropped if it reaches its limit may count them first, without
// visiting the matches of its last step one by one (count_rebuilt, and
// count_flat for the searchers search_flat runs).
//
// A machine owns its scratch (per-step cursors, the bindings, the join
// indexes and filters, the probes' marks and the determined steps'
// owners), so one machine serves every class of one search
// of a graph that does not change meanwhile; the program itself is shared
// and immutable. On a rebuilt graph it reads the graph's compact search
// copy of each class (ids already canonical); on any other it copies a
// class's nodes into its scratch and takes every child through its
// representative, with no shortcut.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/subst.hpp"

namespace tw::egraph {

template <Language L>
class Program {
 public:
  // A child of a step's node: a variable's first occurrence (which binds
  // it), a later occurrence (which must equal the binding), the step
  // matching that child, or (in a program with leaves folded in) the leaf
  // that child must hold. Steps run in a fixed order, so which occurrence
  // of a variable comes first is known when the program is made: a search
  // keeps no record of what it bound and never unbinds.
  enum class ChildKind : std::uint8_t { Bind, Check, Step, Leaf };
  struct Child {
    ChildKind kind;
    std::uint32_t index;  // the variable, the step, or the leaf in `leaves`
    std::uint32_t key;    // a step's operator key
  };
  struct Step {
    L node;
    std::uint32_t first_child;  // into `children`
    std::uint32_t n_children;
    // Children 0 to known_prefix - 1 are known on entry (variables bound by
    // earlier steps, folded leaves).
    std::uint32_t known_prefix;
    // The first child known on entry, or kNoChild.
    std::uint32_t known_child;
    // Whether an earlier step probes this one (see Probe).
    bool probed = false;
  };
  static constexpr std::uint32_t kNoChild = static_cast<std::uint32_t>(-1);

  // A step's tests of a node in a rebuilt graph, in the order that rejects
  // soonest: the children whose class is known on entry (a folded leaf or a
  // variable bound by an earlier step: `Known`, the class to be found at
  // start), the pairs of children that must be one class (a variable twice
  // in the node), and the children whose class must hold their step's
  // operator; then what a match records: those children's classes for
  // their steps, and the variables the node binds. The node either passes
  // every test or fails, so the order of testing changes nothing found.
  struct Known {
    std::uint32_t child;
    ChildKind kind;       // Leaf or Check
    std::uint32_t index;  // the leaf or the variable
  };
  struct Same {
    std::uint32_t child;
    std::uint32_t other;
  };
  struct Descent {
    std::uint32_t child;
    std::uint32_t step;
    std::uint32_t key;
  };
  struct BindAt {
    std::uint32_t child;
    Var var;
  };
  // A semi-join test of a later step, made by the step that binds the
  // variable the later step's first known child must be: the class the
  // node binds (at `child`) must be at child `at` of some node of operator
  // `key` in the later step's class. That class is fixed while this step
  // scans (a step before this one chose it), so the set of such classes is
  // found once per class and a node whose binding lies outside it is
  // rejected here, without entering the later step. In a join such as
  // "(constraint ?p (+ ?a ?c) (+ ?b ?c))" most bindings of ?c fail so.
  struct Probe {
    std::uint32_t child;
    std::uint32_t step;
    std::uint32_t at;
    std::uint32_t key;
  };
  // A later step whose node is one operator over one child known on entry
  // (a leaf, or a variable bound by then) and nothing else, as (- ?a) in
  // "(+ ?a (- ?a))": its node is determined, so it lies in one class at
  // most, and its parent step tests that the class at `child` is that one
  // instead of entering the step to look. `kind` and `index` say what the
  // later step's child must be.
  struct Determined {
    std::uint32_t child;
    std::uint32_t step;
    ChildKind kind;       // Leaf or Check
    std::uint32_t index;  // the leaf or the variable
    // The parent's child that binds the variable, or kNoChild when an
    // earlier step does: the test then needs no binding of the parent's.
    std::uint32_t from;
  };
  struct Plan {
    std::uint32_t known_begin, known_end;
    std::uint32_t same_begin, same_end;
    std::uint32_t descent_begin, descent_end;
    // The descents from descent_check_end on lead to determined steps, whose
    // test says more than the operator test of the others.
    std::uint32_t descent_check_end;
    std::uint32_t bind_begin, bind_end;
    std::uint32_t probe_begin, probe_end;
    std::uint32_t determined_begin, determined_end;
    // Which kinds of test the plan has (the bits below): a step is run by
    // a loop made for them, with no test of an empty range per node.
    std::uint32_t tests;
  };
  static constexpr std::uint32_t kKnown = 1, kSame = 2, kDescent = 4, kProbe = 8, kDetermined = 16, kAllTests = 32;

  Program() = default;
  // `entries` are flat, children before parents, root last. With
  // `fold_leaves`, childless nodes below the root become Leaf children.
  Program(const std::vector<std::variant<Var, L>>& entries, bool fold_leaves) {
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
    std::vector<Pending> stack{{root, kNoChild}};
    std::array<bool, kMaxVars> bound{};
    std::array<bool, kMaxVars> seen{};
    while (!stack.empty()) {
      Pending p = stack.back();
      stack.pop_back();
      const auto step = static_cast<std::uint32_t>(steps_.size());
      if (p.parent_child != kNoChild) children_[p.parent_child].index = step;
      const L& node = std::get<L>(entries[p.entry]);
      auto kids = node.children();
      const auto first = static_cast<std::uint32_t>(children_.size());
      Step s{node, first, static_cast<std::uint32_t>(kids.size()), 0, kNoChild};
      bool prefix = true;
      for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& entry = entries[kids[i]];
        bool known = false;
        if (const Var* v = std::get_if<Var>(&entry)) {
          children_.push_back(Child{seen[*v] ? ChildKind::Check : ChildKind::Bind, *v, 0});
          seen[*v] = true;
          known = bound[*v];
        } else if (const L& kid = std::get<L>(entry); fold_leaves && kid.children().empty()) {
          children_.push_back(Child{ChildKind::Leaf, static_cast<std::uint32_t>(leaves_.size()), 0});
          leaves_.push_back(kid);
          known = true;
        } else {
          children_.push_back(Child{ChildKind::Step, 0, static_cast<std::uint32_t>(kid.op_key())});
        }
        if (known && s.known_child == kNoChild) s.known_child = static_cast<std::uint32_t>(i);
        prefix = prefix && known;
        if (prefix) s.known_prefix = static_cast<std::uint32_t>(i + 1);
      }
      // Variables this step binds are known to every later step.
      for (std::size_t i = 0; i < kids.size(); ++i)
        if (children_[first + i].kind == ChildKind::Bind) bound[children_[first + i].index] = true;
      steps_.push_back(s);
      for (std::size_t i = kids.size(); i-- > 0;)
        if (children_[first + i].kind == ChildKind::Step)
          stack.push_back(Pending{kids[i], static_cast<std::uint32_t>(first + i)});
    }
    make_plans();
  }

  bool is_bare_var() const noexcept { return steps_.empty(); }
  Var bare_var() const noexcept { return bare_var_; }
  const std::vector<Step>& steps() const noexcept { return steps_; }
  const Child* children(const Step& s) const noexcept { return children_.data() + s.first_child; }
  // The folded leaves, by their Leaf children's index.
  const std::vector<L>& leaves() const noexcept { return leaves_; }

  const Plan& plan(std::size_t k) const noexcept { return plans_[k]; }
  const Known* known() const noexcept { return known_.data(); }
  const Same* same() const noexcept { return same_.data(); }
  const Descent* descents() const noexcept { return descents_.data(); }
  const BindAt* binds() const noexcept { return binds_.data(); }
  const Probe* probes() const noexcept { return probes_.data(); }
  std::size_t probe_count() const noexcept { return probes_.size(); }
  const Determined* determined() const noexcept { return determined_.data(); }
  std::size_t determined_count() const noexcept { return determined_.size(); }
  // The known children of all steps.
  std::size_t known_count() const noexcept { return known_.size(); }

 private:
  // Once the steps are numbered: each step's plan, its children taken in
  // order, with which variables earlier steps bound.
  void make_plans() {
    std::array<bool, kMaxVars> bound{};
    for (const Step& step : steps_) {
      Plan p{};
      std::array<std::uint32_t, kMaxVars> at{};
      p.known_begin = static_cast<std::uint32_t>(known_.size());
      p.same_begin = static_cast<std::uint32_t>(same_.size());
      p.descent_begin = static_cast<std::uint32_t>(descents_.size());
      p.bind_begin = static_cast<std::uint32_t>(binds_.size());
      for (std::uint32_t i = 0; i < step.n_children; ++i) {
        const Child& c = children_[step.first_child + i];
        const auto v = static_cast<Var>(c.index);
        switch (c.kind) {
          case ChildKind::Leaf: known_.push_back(Known{i, ChildKind::Leaf, c.index}); break;
          case ChildKind::Step: descents_.push_back(Descent{i, c.index, c.key}); break;
          case ChildKind::Bind:
            binds_.push_back(BindAt{i, v});
            at[v] = i;
            break;
          case ChildKind::Check:
            if (bound[v]) {
              known_.push_back(Known{i, ChildKind::Check, c.index});
            } else {
              same_.push_back(Same{i, at[v]});
            }
            break;
        }
      }
      p.known_end = static_cast<std::uint32_t>(known_.size());
      p.same_end = static_cast<std::uint32_t>(same_.size());
      p.descent_end = static_cast<std::uint32_t>(descents_.size());
      p.bind_end = static_cast<std::uint32_t>(binds_.size());
      std::array<bool, kMaxVars> here{};
      for (std::uint32_t b = p.bind_begin; b < p.bind_end; ++b) bound[binds_[b].var] = here[binds_[b].var] = true;
      auto determines = [&](const Descent& d) {
        const Step& later = steps_[d.step];
        // A leaf step has no child: its first_child may be one past the end.
        if (later.n_children != 1 || later.known_prefix != 1) return false;
        const Child& c = children_[later.first_child];
        // Its variable must be bound by this step or an earlier one.
        return c.kind != ChildKind::Check || bound[c.index];
      };
      auto first_determined = std::stable_partition(descents_.begin() + p.descent_begin, descents_.end(),
                                                    [&](const Descent& d) { return !determines(d); });
      p.descent_check_end = static_cast<std::uint32_t>(first_determined - descents_.begin());
      p.determined_begin = static_cast<std::uint32_t>(determined_.size());
      for (std::uint32_t d = p.descent_check_end; d < p.descent_end; ++d) {
        const Child& c = children_[steps_[descents_[d].step].first_child];
        const bool by_this = c.kind == ChildKind::Check && here[c.index];
        determined_.push_back(
            Determined{descents_[d].child, descents_[d].step, c.kind, c.index, by_this ? at[c.index] : kNoChild});
      }
      p.determined_end = static_cast<std::uint32_t>(determined_.size());
      plans_.push_back(p);
    }
    make_probes();
  }

  // For each step whose first known child is a variable: the step that
  // binds it, and where, probes it when a step before that one chose its
  // class (its parent step comes first). A step whose class the binding
  // step itself chooses is left to its own entry.
  void make_probes() {
    const auto n = static_cast<std::uint32_t>(steps_.size());
    std::vector<std::uint32_t> parent(n, kNoChild);
    for (std::uint32_t k = 0; k < n; ++k)
      for (std::uint32_t i = 0; i < steps_[k].n_children; ++i) {
        const Child& c = children_[steps_[k].first_child + i];
        if (c.kind == ChildKind::Step) parent[c.index] = k;
      }
    for (std::uint32_t k = 0; k < n; ++k) {
      Plan& p = plans_[k];
      p.probe_begin = static_cast<std::uint32_t>(probes_.size());
      for (std::uint32_t j = k + 1; j < n; ++j) {
        Step& later = steps_[j];
        if (later.known_child == kNoChild || parent[j] >= k) continue;
        const Child& c = children_[later.first_child + later.known_child];
        if (c.kind != ChildKind::Check) continue;
        for (std::uint32_t b = p.bind_begin; b < p.bind_end; ++b) {
          if (binds_[b].var != c.index) continue;
          const auto key = static_cast<std::uint32_t>(later.node.op_key());
          probes_.push_back(Probe{binds_[b].child, j, later.known_child, key});
          later.probed = true;
        }
      }
      p.probe_end = static_cast<std::uint32_t>(probes_.size());
      p.tests = (p.known_begin < p.known_end ? kKnown : 0) | (p.same_begin < p.same_end ? kSame : 0) |
                (p.descent_begin < p.descent_end ? kDescent : 0) | (p.probe_begin < p.probe_end ? kProbe : 0) |
                (p.determined_begin < p.determined_end ? kDetermined : 0);
    }
  }

  std::vector<Plan> plans_;
  std::vector<Known> known_;
  std::vector<Same> same_;
  std::vector<Descent> descents_;
  std::vector<BindAt> binds_;
  std::vector<Probe> probes_;
  std::vector<Determined> determined_;
  std::vector<Step> steps_;
  std::vector<Child> children_;
  std::vector<L> leaves_;
  Var bare_var_ = 0;
};

// A pattern's two programs: the plain one, and the one with leaves folded
// in that a rebuilt graph is searched with.
template <Language L>
struct Programs {
  Program<L> plain;
  Program<L> folded;
};

template <Language L, class N>
class Machine {
 public:
  // With `as_rebuilt`, the machine searches the graph as the last rebuild
  // left it (EGraph::has_snapshot), whatever was added or united since;
  // otherwise the graph as it is.
  explicit Machine(const Programs<L>& programs, bool as_rebuilt = false)
      : programs_(programs),
        as_rebuilt_(as_rebuilt),
        frames_(std::max(programs.plain.steps().size(), programs.folded.steps().size())),
        want_(programs.folded.known_count()),
        probes_(programs.folded.probe_count()),
        owners_(programs.folded.determined_count()) {}

  // Calls `emit(subst)` for every match of the program in class `id`, in
  // order, until `emit` returns false; gives false when it did. Every call
  // of one machine must see the same graph, unchanged.
  template <class Emit>
  bool run(const EGraph<L, N>& graph, Id id, Emit&& emit) {
    if (!prepared_) prepare(graph);
    const Id cls = snapshot_ ? graph.snapshot_find(id) : graph.find(id);
    if (programs_.plain.is_bare_var()) {
      Subst s;
      s.bind(programs_.plain.bare_var(), cls);
      return emit(static_cast<const Subst&>(s));
    }
    if (no_match_) return true;
    // In the graph as rebuilt, every class a search reaches from a class of
    // the snapshot has a search copy, with canonical children: that path
    // runs without the checks the other needs.
    if (rebuilt_ && cls < graph.snapshot_size()) return run_from<true>(graph, cls, emit);
    return run_from<false>(graph, cls, emit);
  }

  // The matches in each class of `classes`, representatives of the graph
  // as the last rebuild left it (a machine made `as_rebuilt`, on a graph
  // with a snapshot), appended to `out` class by class in the order given
  // until it holds `limit`: the matches `run` finds, class after class.
  // `out` gives the row a match is written to (`row()`, kept by
  // `commit()`), counts the rows (`count`) and records where each class
  // that matched ends (`groups`).
  template <class Out>
  void search_rebuilt(const EGraph<L, N>& graph, std::span<const Id> classes, Out& out, std::size_t limit) {
    if (!prepared_) prepare(graph);
    if (programs_.plain.is_bare_var()) {
      const Var v = programs_.plain.bare_var();
      for (Id cls : classes) {
        if (out.count >= limit) break;
        out.row()[v] = cls;
        out.commit();
        out.groups.emplace_back(cls, out.count);
      }
      return;
    }
    if (no_match_) return;
    if (program_->steps().size() == 1 || root_determines_rest(graph))
      return search_one_step(graph, classes, out, limit);
    if (is_flat()) return search_flat(graph, classes, out, limit);
    auto emit = [&](const Subst& s) {
      out.push(s);
      return out.count < limit;
    };
    for (Id cls : classes) {
      if (out.count >= limit) break;
      const std::size_t before = out.count;
      run_from<true>(graph, cls, emit);
      if (out.count > before) out.groups.emplace_back(cls, out.count);
    }
  }

  // Whether count_rebuilt counts without visiting each match: the
  // searcher is a variable, or its last step (in pre-order, so a step with
  // no step below it) only binds variables, so that the matches it adds to
  // a match of the steps before are as many as the nodes it may choose.
  // Not a searcher of one step: search_one_step visits its candidates as
  // the count would, and most of these searches stay under their limit,
  // to be searched again after the count (counted first, the saturation
  // benchmark took 0.5% more instructions).
  bool counts_cheaply() const noexcept {
    const Program<L>& p = programs_.folded;
    if (p.is_bare_var()) return true;
    if (p.steps().size() == 1) return false;
    const auto& plan = p.plan(p.steps().size() - 1);
    return plan.known_begin == plan.known_end && plan.same_begin == plan.same_end;
  }

  // The number of matches search_rebuilt would find in `classes`, counted
  // up to `limit` at the most; the classes with a match are appended to
  // `matched` (those up to where the count stopped), which a search of
  // them alone finds the same matches in. Only where counts_cheaply.
  std::size_t count_rebuilt(const EGraph<L, N>& graph, std::span<const Id> classes, std::size_t limit,
                            std::vector<Id>& matched) {
    if (!prepared_) prepare(graph);
    if (programs_.plain.is_bare_var()) {
      const std::size_t n = std::min(classes.size(), limit);
      matched.insert(matched.end(), classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(n));
      return n;
    }
    if (no_match_) return 0;
    if (is_flat()) return count_flat(graph, classes, limit, matched);
    const std::size_t last = program_->steps().size() - 1;
    std::size_t count = 0;
    for (Id cls : classes) {
      if (count >= limit) break;
      const std::size_t before = count;
      // Two steps at least (see counts_cheaply): the last is counted from
      // the one before it.
      std::size_t k = 0;
      start<true>(graph, 0, cls);
      for (;;) {
        if (advance<true>(graph, k)) {
          if (k + 1 < last) {
            ++k;
            start<true>(graph, k, frames_[k].cls);
          } else {
            count += choices(graph, last, frames_[last].cls);
            if (count >= limit) break;
          }
          continue;
        }
        if (k == 0) break;
        --k;
      }
      if (count > before) matched.push_back(cls);
    }
    return std::min(count, limit);
  }

 private:
  using SearchNode = typename EGraph<L, N>::SearchNode;
  using Step = typename Program<L>::Step;
  using ChildKind = typename Program<L>::ChildKind;
  using Advance = bool (*)(Machine&, const EGraph<L, N>&, std::size_t);
  struct Frame {
    // The candidates: the nodes from cur to end, of the graph's search
    // copy, the join index or the scratch.
    const SearchNode* cur = nullptr;
    const SearchNode* end = nullptr;
    const Id* children = nullptr;  // the array the nodes' children are in
    Id cls = kNoId;
    // In a rebuilt graph, the loop for the step's plan.
    Advance advance = nullptr;
    // Whether the children are representatives already (a rebuilt graph).
    bool canonical = true;
    // The class this step scanned last.
    Id last_cls = kNoId;
    // For a step with a known child, in a rebuilt graph: a bit for each
    // class (modulo 64) at that child among the nodes of class filter_cls.
    // A class whose bit is clear is at that child of no node, and the
    // scan is skipped; entered again and again with other bindings (the
    // inner loop of a join), most entries end there.
    std::uint64_t filter = 0;
    Id filter_cls = kNoId;
    // The join indexes: for each class indexed, a run of copies of its
    // nodes sorted by the class at the step's known child, in stored order
    // among equals, and those classes. They stay for the whole search, so
    // an outer loop that comes back to a class finds its index made.
    std::vector<SearchNode> index;
    std::vector<Id> index_keys;
    // By class, its run's number in index_runs plus one; 0 where none.
    std::vector<std::uint32_t> index_run_of;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index_runs;
    // Each index entry's position among the class's nodes.
    std::vector<std::uint32_t> index_at;
    std::vector<std::uint64_t> index_order;  // build_index's scratch
    // The nodes narrow_by_probe takes from an index, in stored order.
    std::vector<SearchNode> picked;
    // The nodes of a class the graph has no search copy of, copied here.
    std::vector<SearchNode> scratch;
    std::vector<Id> scratch_children;
  };

  template <bool kRebuilt, class Emit>
  bool run_from(const EGraph<L, N>& graph, Id cls, Emit& emit) {
    start<kRebuilt>(graph, 0, cls);
    return run_steps<kRebuilt>(graph, emit);
  }
  // run_from once step 0's candidates are set.
  template <bool kRebuilt, class Emit>
  bool run_steps(const EGraph<L, N>& graph, Emit& emit) {
    const std::size_t n = program_->steps().size();
    std::size_t k = 0;
    for (;;) {
      if (advance<kRebuilt>(graph, k)) {
        if (k + 1 == n) {
          if (!emit(static_cast<const Subst&>(subst_))) return false;
        } else {
          ++k;
          start<kRebuilt>(graph, k, frames_[k].cls);
        }
        continue;
      }
      if (k == 0) return true;
      --k;
    }
  }

  // The nodes of class `cls` that step k, a step that only binds
  // variables, may choose.
  [[gnu::flatten]] std::size_t choices(const EGraph<L, N>& graph, std::size_t k, Id cls) const {
    const Step& step = program_->steps()[k];
    std::size_t n = 0;
    for (const SearchNode& sn : nodes_of(graph, cls, step.node.op_key()))
      n += step.n_children == 0 ? leaf_matches(sn, step.node) : sn.n_children == step.n_children;
    return n;
  }

  // Whether a node of the graph's search copy matches the pattern leaf
  // `leaf`: a node with children never does (a match has the same child
  // count), and only a leaf's `node` may be read (see EGraph::SearchNode).
  static bool leaf_matches(const SearchNode& sn, const L& leaf) {
    return sn.n_children == 0 && sn.node->matches(leaf);
  }

  // Whether every step but the root is a determined step of the root's
  // (as in "(+ ?a (- ?a))") whose node no class holds twice, so that each
  // node of the root that passes their tests is one match: a step whose
  // owner is ambiguous could match more than one node of its class.
  bool root_determines_rest(const EGraph<L, N>& graph) {
    const auto& plan = program_->plan(0);
    if (plan.determined_end - plan.determined_begin + 1 != program_->steps().size()) return false;
    for (std::uint32_t j = plan.determined_begin; j < plan.determined_end; ++j) {
      if (owners_[j].owner.empty()) find_owners(graph, j);
      if (owners_[j].ambiguous) return false;
    }
    return true;
  }

  // Whether the program is a root over one or two steps of variables and
  // leaves alone, as "(- (+ ?a ?b))" or "(constraint ?p (+ ?a ?c) (+ ?b
  // ?c))", none of them determined (see search_flat).
  bool is_flat() const noexcept {
    const auto& steps = program_->steps();
    const auto& plan0 = program_->plan(0);
    if (steps.size() < 2 || steps.size() > 3 || plan0.determined_begin != plan0.determined_end) return false;
    for (std::size_t k = 1; k < steps.size(); ++k)
      if (program_->plan(k).descent_begin != program_->plan(k).descent_end) return false;
    return true;
  }

  // The most nodes a class entered by a join below the root may have for
  // search_flat to scan it itself (8, 16, 64 and 128 took more
  // instructions in the saturation benchmark).
  static constexpr std::ptrdiff_t kFlatMost = 32;

  // search_rebuilt for a flat program (is_flat): the steps' loops nest in
  // one function, each root node's child classes scanned in place, with
  // none of a step's entry and exit through its frame: the commonest
  // searchers of two or three steps enter a class of a few nodes for each
  // root node, and the entry cost more than the scan. A root node of a
  // join (two steps below it) whose child classes have more nodes than
  // kFlatMost is left to the steps (run_steps), whose join indexes and
  // probes skip what a scan would visit; with one step below the root,
  // the steps would scan as this loop does. Either way the nodes are
  // tested and the matches found in the order of run_from. (Finding and
  // fetching the next root node's child classes ahead, as one_step_with
  // does for its classes, took more instructions and no less time.)
  template <class Out>
  [[gnu::flatten]] void search_flat(const EGraph<L, N>& graph, std::span<const Id> classes, Out& out,
                                    std::size_t limit) {
    const auto& steps = program_->steps();
    const std::size_t n = steps.size();
    const Id* children = graph.search_children();
    const auto& plan1 = program_->plan(1);
    const auto* probe1 = program_->probes() + plan1.probe_begin;
    const std::array<std::uint32_t, 3> at = flat_start();
    auto emit = [&](const Subst& s) {
      out.push(s);
      return out.count < limit;
    };
    bool more = out.count < limit;
    for (Id cls : classes) {
      if (!more) break;
      const std::size_t before = out.count;
      const auto [first, last] = flat_candidates(graph, 0, cls);
      for (const SearchNode* root = first; more && root != last; ++root) {
        if (!flat_take(graph, 0, *root)) continue;
        const Id* ids = root->kids(children);
        const Id right = n == 3 ? ids[at[2]] : kNoId;
        const auto [first1, last1] = flat_candidates(graph, 1, ids[at[1]]);
        if (first1 == last1) continue;
        // Step 2's nodes, found once for every node of step 1.
        std::span<const SearchNode> nodes2;
        if (n == 3) {
          nodes2 = nodes_of(graph, right, steps[2].node.op_key());
          if (nodes2.empty()) continue;
        }
        if (n == 3 && (last1 - first1 > kFlatMost || std::ssize(nodes2) > kFlatMost)) {
          Frame& f = frames_[0];
          f.cur = root;
          f.end = root + 1;
          f.children = children;
          f.canonical = true;
          more = run_steps<true>(graph, emit);
          continue;
        }
        // Step 1's probe of step 2, as run_steps has it: most nodes of
        // step 1 bind a class that no node of step 2 has where it must.
        // Those classes, of kFlatMost nodes at most, are compared with
        // here, with no marks over every class to clear.
        const bool probed = n == 3 && plan1.probe_begin < plan1.probe_end;
        std::array<Id, kFlatMost> probed_classes;
        std::size_t n_probed = 0;
        if (probed)
          for (const SearchNode& sn : nodes2)
            if (sn.n_children > probe1->at) probed_classes[n_probed++] = sn.kids(children)[probe1->at];
        for (const SearchNode* node1 = first1; more && node1 != last1; ++node1) {
          if (probed && (node1->n_children <= probe1->child ||
                         std::find(probed_classes.begin(), probed_classes.begin() + n_probed,
                                   node1->kids(children)[probe1->child]) == probed_classes.begin() + n_probed))
            continue;
          if (!flat_take(graph, 1, *node1)) continue;
          if (n == 2) {
            more = emit(subst_);
            continue;
          }
          const auto [first2, last2] = flat_narrow(graph, 2, nodes2);
          for (const SearchNode* node2 = first2; more && node2 != last2; ++node2)
            if (flat_take(graph, 2, *node2)) more = emit(subst_);
        }
      }
      if (out.count > before) out.groups.emplace_back(cls, out.count);
    }
  }

  // count_rebuilt for a flat program (is_flat) whose last step only binds
  // variables: each root node that passes its tests adds the nodes step 1
  // may choose, times, with a step 2, those step 2 may choose.
  [[gnu::flatten]] std::size_t count_flat(const EGraph<L, N>& graph, std::span<const Id> classes, std::size_t limit,
                                          std::vector<Id>& matched) {
    const auto& steps = program_->steps();
    const std::size_t n = steps.size();
    const Id* children = graph.search_children();
    const std::array<std::uint32_t, 3> at = flat_start();
    std::size_t count = 0;
    for (Id cls : classes) {
      if (count >= limit) break;
      const std::size_t before = count;
      const auto [first, last] = flat_candidates(graph, 0, cls);
      for (const SearchNode* root = first; root != last; ++root) {
        if (!flat_take(graph, 0, *root)) continue;
        const Id* ids = root->kids(children);
        if (n == 2) {
          count += choices(graph, 1, ids[at[1]]);
        } else {
          const auto [first1, last1] = flat_candidates(graph, 1, ids[at[1]]);
          std::size_t taken = 0;
          for (const SearchNode* node1 = first1; node1 != last1; ++node1) taken += flat_take(graph, 1, *node1);
          if (taken > 0) count += taken * choices(graph, 2, ids[at[2]]);
        }
        if (count >= limit) break;
      }
      if (count > before) matched.push_back(cls);
    }
    return std::min(count, limit);
  }

  // For search_flat and count_flat: the root's child each later step
  // enters; the root's known children, which are leaves, found.
  std::array<std::uint32_t, 3> flat_start() {
    const auto& plan0 = program_->plan(0);
    const auto* known = program_->known();
    const auto* descents = program_->descents();
    std::array<std::uint32_t, 3> at{};
    for (std::uint32_t j = plan0.descent_begin; j < plan0.descent_end; ++j) at[descents[j].step] = descents[j].child;
    for (std::uint32_t j = plan0.known_begin; j < plan0.known_end; ++j) want_[j] = leaf_classes_[known[j].index];
    return at;
  }
  // Step k's nodes in class `cls`, narrowed by its known prefix, its known
  // classes found (those of a step below the root from the bindings).
  [[gnu::always_inline]] std::pair<const SearchNode*, const SearchNode*> flat_candidates(const EGraph<L, N>& graph,
                                                                                        std::size_t k, Id cls) {
    return flat_narrow(graph, k, nodes_of(graph, cls, program_->steps()[k].node.op_key()));
  }
  // The same, from the nodes of step k's operator in its class.
  [[gnu::always_inline]] std::pair<const SearchNode*, const SearchNode*> flat_narrow(const EGraph<L, N>& graph,
                                                                                    std::size_t k,
                                                                                    std::span<const SearchNode> nodes) {
    const auto& plan = program_->plan(k);
    const Step& step = program_->steps()[k];
    const auto* known = program_->known();
    if (k > 0)
      for (std::uint32_t j = plan.known_begin; j < plan.known_end; ++j)
        want_[j] = known[j].kind == ChildKind::Leaf ? leaf_classes_[known[j].index]
                                                    : subst_[static_cast<Var>(known[j].index)];
    const SearchNode* first = nodes.data();
    const SearchNode* last = first + nodes.size();
    if (step.known_prefix > 0 && first != last)
      narrow_to_prefix(first, last, graph.search_children(), want_.data() + plan.known_begin, step.known_prefix);
    return {first, last};
  }
  // Whether node `sn` passes step k's tests (the root's: with the
  // operators of its child classes); binds its variables if so. (The
  // root's operator tests read the class masks; a bit set of the classes
  // holding each operator, made at the start of a search, took more
  // instructions and no less time.)
  [[gnu::always_inline]] bool flat_take(const EGraph<L, N>& graph, std::size_t k, const SearchNode& sn) {
    using P = Program<L>;
    const Step& step = program_->steps()[k];
    if (sn.n_children != step.n_children) return false;
    // The node has the step's child count, which says where they are.
    const Id* ids =
        step.n_children <= SearchNode::kInline ? sn.inline_children : graph.search_children() + sn.first_child;
    const auto& plan = program_->plan(k);
    if (!passes<P::kKnown | P::kSame>(graph, plan, program_->known(), program_->same(), ids)) return false;
    if (k == 0) {
      const auto* descents = program_->descents();
      for (std::uint32_t j = plan.descent_begin; j < plan.descent_end; ++j)
        if (!graph.may_hold_op(ids[descents[j].child], descents[j].key)) return false;
    }
    const auto* binds = program_->binds();
    for (std::uint32_t j = plan.bind_begin; j < plan.bind_end; ++j) subst_.bind(binds[j].var, ids[binds[j].child]);
    return true;
  }

  // search_rebuilt for a program of one step (an operator over variables
  // and leaves, the commonest searcher), or of one step and the steps it
  // determines: each class's candidate nodes are tested and written out in
  // a loop of their own, with none of a step's entry and exit, made for the
  // kinds of test the step's plan has. The classes its leaves must be are
  // the same for every node, found once.
  template <class Out>
  void search_one_step(const EGraph<L, N>& graph, std::span<const Id> classes, Out& out, std::size_t limit) {
    using P = Program<L>;
    switch (program_->plan(0).tests & (P::kKnown | P::kSame | P::kDetermined)) {
      case 0: return one_step_with<0>(graph, classes, out, limit);
      case P::kKnown: return one_step_with<P::kKnown>(graph, classes, out, limit);
      case P::kSame: return one_step_with<P::kSame>(graph, classes, out, limit);
      case P::kKnown | P::kSame: return one_step_with<P::kKnown | P::kSame>(graph, classes, out, limit);
      case P::kDetermined: return one_step_with<P::kDetermined>(graph, classes, out, limit);
      case P::kKnown | P::kDetermined: return one_step_with<P::kKnown | P::kDetermined>(graph, classes, out, limit);
      case P::kSame | P::kDetermined: return one_step_with<P::kSame | P::kDetermined>(graph, classes, out, limit);
      default: return one_step_with<P::kKnown | P::kSame | P::kDetermined>(graph, classes, out, limit);
    }
  }

  // search_one_step with the tests kTests. A class's nodes are found while
  // the class before it is scanned, and fetched ahead: the classes follow
  // one another in id order, but the loads that find a class's nodes
  // depend on one another and would otherwise stall each class. The rows
  // of a class are made room for at once, as many as its candidates.
  // (Fetching ahead also the operator masks two classes on and the group
  // starts one class on, so that finding a class's nodes waits on
  // neither, made the benchmark no faster.)
  template <std::uint32_t kTests, class Out>
  [[gnu::flatten]] void one_step_with(const EGraph<L, N>& graph, std::span<const Id> classes, Out& out, std::size_t limit) {
    using P = Program<L>;
    const Step& step = program_->steps()[0];
    // A copy: the rows written below could alias the program's fields.
    const auto plan = program_->plan(0);
    const auto* known = program_->known();
    const auto* same = program_->same();
    const auto* binds = program_->binds();
    for (std::uint32_t j = plan.known_begin; j < plan.known_end; ++j) want_[j] = leaf_classes_[known[j].index];
    // The tests and bindings with what they read found once, in locals
    // that the rows written cannot alias, where they are few (`local`):
    // the known children past the prefix (the narrowing tested the
    // prefix); the determined steps' tests (see may_own), where every
    // owner is found and none is ambiguous (root_determines_rest), a
    // step's variable bound by the root or a leaf.
    struct Want {
      std::uint32_t child;
      Id cls;
    };
    struct Owned {
      const Id* owner;
      std::uint32_t from;  // the root's child that binds the variable, or kNoChild
      Id x;                // otherwise the leaf's class
      std::uint32_t child;
    };
    std::array<Want, 4> wants{};
    std::array<typename P::Same, 4> sames{};
    std::array<Owned, 4> owned{};
    std::array<typename P::BindAt, 8> binding{};
    std::uint32_t n_wants = 0;
    const std::uint32_t n_sames = plan.same_end - plan.same_begin;
    const std::uint32_t n_owned = plan.determined_end - plan.determined_begin;
    const std::uint32_t n_binds = plan.bind_end - plan.bind_begin;
    for (std::uint32_t j = plan.known_begin; j < plan.known_end; ++j)
      n_wants += known[j].child >= step.known_prefix;
    const bool local =
        n_wants <= wants.size() && n_sames <= sames.size() && n_owned <= owned.size() && n_binds <= binding.size();
    if (local) {
      std::uint32_t w = 0;
      for (std::uint32_t j = plan.known_begin; j < plan.known_end; ++j)
        if (known[j].child >= step.known_prefix) wants[w++] = Want{known[j].child, want_[j]};
      std::copy(same + plan.same_begin, same + plan.same_end, sames.begin());
      for (std::uint32_t j = 0; j < n_owned; ++j) {
        const auto& d = program_->determined()[plan.determined_begin + j];
        const Id x = d.kind == ChildKind::Leaf ? leaf_classes_[d.index] : kNoId;
        owned[j] = Owned{owners_[plan.determined_begin + j].owner.data(), d.from, x, d.child};
      }
      std::copy(binds + plan.bind_begin, binds + plan.bind_end, binding.begin());
    }
    const std::uint32_t key = step.node.op_key();
    const std::uint32_t n_children = step.n_children;
    const std::uint32_t prefix = step.known_prefix;
    const std::size_t width = out.width;
    const Id* children = graph.search_children();
    const std::size_t n = classes.size();
    std::size_t count = out.count;
    // Pass i finds the nodes of class i and scans those of class i - 1.
    std::span<const SearchNode> next;
    for (std::size_t i = 0; i <= n && count < limit; ++i) {
      const SearchNode* cur = next.data();
      const SearchNode* end = cur + next.size();
      if (i < n) {
        next = nodes_of(graph, classes[i], key);
        __builtin_prefetch(next.data());
      }
      if (i == 0) continue;
      const Id cls = classes[i - 1];
      if (prefix > 0) narrow_to_prefix(cur, end, children, want_.data() + plan.known_begin, prefix);
      if (cur == end) continue;
      const std::size_t before = count;
      Id* row = out.rows(count, static_cast<std::size_t>(end - cur));
      for (; cur != end; ++cur) {
        const SearchNode& sn = *cur;
        if (n_children == 0 ? !leaf_matches(sn, step.node) : sn.n_children != n_children) continue;
        // The node has the step's child count, which says where they are.
        const Id* ids = n_children <= SearchNode::kInline ? sn.inline_children : children + sn.first_child;
        if (!local) {
          if (!passes<kTests>(graph, plan, known, same, ids)) continue;
          for (std::uint32_t j = plan.bind_begin; j < plan.bind_end; ++j) row[binds[j].var] = ids[binds[j].child];
          row += width;
          if (++count >= limit) break;
          continue;
        }
        std::uint32_t j = 0;
        if constexpr ((kTests & P::kKnown) != 0) {
          while (j < n_wants && ids[wants[j].child] == wants[j].cls) ++j;
          if (j < n_wants) continue;
        }
        if constexpr ((kTests & P::kSame) != 0) {
          j = 0;
          while (j < n_sames && ids[sames[j].child] == ids[sames[j].other]) ++j;
          if (j < n_sames) continue;
        }
        if constexpr ((kTests & P::kDetermined) != 0) {
          j = 0;
          while (j < n_owned &&
                 owned[j].owner[owned[j].from != P::kNoChild ? ids[owned[j].from] : owned[j].x] == ids[owned[j].child])
            ++j;
          if (j < n_owned) continue;
        }
        for (j = 0; j < n_binds; ++j) row[binding[j].var] = ids[binding[j].child];
        row += width;
        if (++count >= limit) break;
      }
      if (count > before) out.groups.emplace_back(cls, count);
    }
    out.count = count;
  }

  // Narrows [cur, end), nodes sorted by children, to those whose first
  // `prefix` children are `want`. A node with fewer children than the
  // prefix (a list) orders by its children as a shorter prefix.
  static void narrow_to_prefix(const SearchNode*& cur, const SearchNode*& end, const Id* kids, const Id* want,
                               std::uint32_t prefix) {
    if (prefix == 1) {
      // The common narrowing, on the first child alone.
      const Id w = want[0];
      cur = std::partition_point(cur, end,
                                 [&](const SearchNode& sn) { return sn.n_children == 0 || sn.kids(kids)[0] < w; });
      end = std::partition_point(cur, end, [&](const SearchNode& sn) { return sn.kids(kids)[0] == w; });
      return;
    }
    // Negative, zero or positive as the node's leading children come
    // before, equal or after the wanted ones.
    auto order = [&](const SearchNode& sn) {
      const std::uint32_t m = std::min(prefix, sn.n_children);
      for (std::uint32_t i = 0; i < m; ++i) {
        const Id c = sn.kids(kids)[i];
        if (c != want[i]) return c < want[i] ? -1 : 1;
      }
      return sn.n_children < prefix ? -1 : 0;
    };
    cur = std::partition_point(cur, end, [&](const SearchNode& sn) { return order(sn) < 0; });
    end = std::partition_point(cur, end, [&](const SearchNode& sn) { return order(sn) == 0; });
  }

  // Chooses the program for the graph and finds the class of each folded
  // leaf; a leaf the graph lacks matches nowhere, nor does the pattern.
  void prepare(const EGraph<L, N>& graph) {
    prepared_ = true;
    snapshot_ = as_rebuilt_ ? graph.has_snapshot() : graph.is_clean();
    if (!snapshot_) {
      program_ = &programs_.plain;
      return;
    }
    program_ = &programs_.folded;
    rebuilt_ = as_rebuilt_;
    for (std::size_t k = 0; k < program_->steps().size(); ++k)
      frames_[k].advance = advance_for(program_->plan(k).tests);
    for (const L& leaf : program_->leaves()) {
      std::optional<Id> c = as_rebuilt_ ? graph.snapshot_lookup(leaf) : graph.lookup(leaf);
      if (!c) {
        no_match_ = true;
        return;
      }
      leaf_classes_.push_back(*c);
    }
  }

  // The class step k's child i must be, known on entry to step k.
  Id known_class(const Step& step, std::uint32_t i) const noexcept {
    const auto& c = program_->children(step)[i];
    return c.kind == ChildKind::Leaf ? leaf_classes_[c.index] : subst_[static_cast<Var>(c.index)];
  }

  // Sets step k's cursor over the candidate nodes of class `cls`. In a
  // rebuilt graph the sorted nodes group by operator and only that group is
  // scanned (none where the class's mask lacks the operator), narrowed by
  // the known children as described above; otherwise every node is a
  // candidate.
  // With kRebuilt, `cls` is a class of the snapshot, and the classes known
  // on entry are found once, in want_, for every node's test.
  template <bool kRebuilt>
  [[gnu::flatten]] void start(const EGraph<L, N>& graph, std::size_t k, Id cls) {
    Frame& f = frames_[k];
    const Step& step = program_->steps()[k];
    std::span<const SearchNode> nodes;
    if constexpr (kRebuilt) {
      const auto& plan = program_->plan(k);
      const auto* known = program_->known();
      for (std::uint32_t j = plan.known_begin; j < plan.known_end; ++j)
        want_[j] = known[j].kind == ChildKind::Leaf ? leaf_classes_[known[j].index]
                                                    : subst_[static_cast<Var>(known[j].index)];
      nodes = nodes_of(graph, cls, step.node.op_key());
      f.cur = nodes.data();
      f.end = f.cur + nodes.size();
      f.children = graph.search_children();
      f.canonical = true;
      if (f.cur == f.end) return;
      if (step.known_prefix == 0 && step.known_child != Program<L>::kNoChild && !step.probed) {
        const std::uint32_t c = step.known_child;
        if (f.filter_cls != cls && f.last_cls == cls) {
          f.filter = 0;
          for (const SearchNode& sn : nodes)
            if (sn.n_children > c) f.filter |= std::uint64_t{1} << (sn.kids(f.children)[c] & 63);
          f.filter_cls = cls;
        }
        if (f.filter_cls == cls && !(f.filter >> (want_[plan.known_begin] & 63) & 1)) {
          f.last_cls = cls;
          f.cur = f.end;
          return;
        }
      }
      if (step.known_prefix == 1) return narrow_to_prefix(f.cur, f.end, f.children, want_.data() + plan.known_begin, 1);
    }
    if (kRebuilt || (snapshot_ && find_nodes(graph, cls, step, nodes))) {
      {
        f.cur = nodes.data();
        f.end = f.cur + nodes.size();
        f.children = graph.search_children();
        f.canonical = true;
        if (step.known_prefix > 0) {
          narrow_to_prefix(f, step);
        } else if (step.known_child != Program<L>::kNoChild) {
          std::uint32_t run = cls < f.index_run_of.size() ? f.index_run_of[cls] : 0;
          if (run == 0 && f.last_cls == cls && f.end - f.cur >= kIndexFrom) run = build_index(f, step.known_child, cls);
          f.last_cls = cls;
          if (run != 0) {
            const auto [begin, end] = f.index_runs[run - 1];
            const Id want = known_class(step, step.known_child);
            const Id* keys = f.index_keys.data();
            auto range = std::equal_range(keys + begin, keys + end, want);
            f.cur = f.index.data() + (range.first - keys);
            f.end = f.index.data() + (range.second - keys);
          }
        } else if constexpr (kRebuilt) {
          const auto& plan = program_->plan(k);
          if (plan.probe_begin < plan.probe_end) narrow_by_probe(graph, f, plan.probe_begin, cls);
        }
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

  static bool find_nodes(const EGraph<L, N>& graph, Id cls, const Step& step, std::span<const SearchNode>& nodes) {
    auto found = graph.search_nodes(cls, step.node.op_key());
    if (found) nodes = *found;
    return found.has_value();
  }

  // graph.snapshot_nodes, inlined (the callers are flattened, their
  // rarer calls kept out of line): a search finds a class's nodes at
  // every step it enters, and a call there costs about as much as the
  // finding.
  [[gnu::always_inline]] static std::span<const SearchNode> nodes_of(const EGraph<L, N>& graph, Id cls,
                                                                    std::uint32_t key) noexcept {
    return graph.snapshot_nodes(cls, key);
  }

  // The fewest nodes worth a join index; fewer are scanned faster.
  static constexpr std::ptrdiff_t kIndexFrom = 24;

  // Narrows the frame's nodes to those whose leading children are the
  // classes known for them (at most eight of them: the nodes are tested
  // for every known child anyway).
  void narrow_to_prefix(Frame& f, const Step& step) const {
    std::array<Id, 8> want{};
    const std::uint32_t p = std::min<std::uint32_t>(step.known_prefix, want.size());
    for (std::uint32_t i = 0; i < p; ++i) want[i] = known_class(step, i);
    narrow_to_prefix(f.cur, f.end, f.children, want.data(), p);
  }

  // Sorts the nodes' positions by the class at child `c` (the step's known
  // child, or where a step has none, its first probe's), as one integer
  // each (class high, position low), so that equal classes keep their
  // stored order; the scratch keeps its room from class to class. Gives
  // the run's number plus one.
  [[gnu::noinline]] std::uint32_t build_index(Frame& f, std::uint32_t c, Id cls) {
    std::vector<std::uint64_t>& sorted = f.index_order;
    sorted.clear();
    const SearchNode* first = f.cur;
    for (const SearchNode* sn = f.cur; sn != f.end; ++sn)
      if (sn->n_children > c)
        sorted.push_back(std::uint64_t{sn->kids(f.children)[c]} << 32 | static_cast<std::uint64_t>(sn - first));
    std::sort(sorted.begin(), sorted.end());
    const std::size_t at = f.index.size();
    f.index.resize(at + sorted.size());
    f.index_keys.resize(at + sorted.size());
    f.index_at.resize(at + sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      f.index_keys[at + i] = static_cast<Id>(sorted[i] >> 32);
      f.index_at[at + i] = static_cast<std::uint32_t>(sorted[i]);
      f.index[at + i] = first[sorted[i] & 0xffffffffu];
    }
    f.index_runs.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(f.index.size()));
    if (cls >= f.index_run_of.size()) f.index_run_of.resize(cls + 1, 0);
    return f.index_run_of[cls] = static_cast<std::uint32_t>(f.index_runs.size());
  }

  // The most classes narrow_by_probe looks up, and the fewest nodes it
  // indexes.
  static constexpr std::size_t kProbeSet = 4;
  static constexpr std::ptrdiff_t kProbeIndexFrom = 32;

  // Narrows the frame's nodes, of class `cls`, to those that may pass the
  // step's probe j (Program::Probe): those whose class at the probe's child
  // is at the probed child of a node of the probed step's class. That set
  // is mostly one or two classes while the step's class has dozens of
  // nodes: in "(constraint ?p (+ ?a ?c) (+ ?b ?c))" the sums on the right
  // are few, those on the left many, and nearly every left one failed its
  // probe. Entered again for the class it scanned last (the outer loop's
  // nodes are sorted by their children, so one left class comes in a run
  // of them), the class is indexed by the probe's child (build_index), and
  // the nodes with a class of the set are taken from the index in stored
  // order. The probe still tests them: this only skips nodes it rejects.
  [[gnu::noinline]] void narrow_by_probe(const EGraph<L, N>& graph, Frame& f, std::uint32_t j, Id cls) {
    std::uint32_t run = cls < f.index_run_of.size() ? f.index_run_of[cls] : 0;
    const bool build = run == 0 && f.last_cls == cls && f.end - f.cur >= kProbeIndexFrom;
    f.last_cls = cls;
    if (run == 0 && !build) return;
    const auto& p = program_->probes()[j];
    const Id* children = graph.search_children();
    std::array<Id, kProbeSet> set{};
    std::size_t n = 0;
    for (const SearchNode& sn : nodes_of(graph, frames_[p.step].cls, p.key)) {
      if (sn.n_children <= p.at) continue;
      const Id c = sn.kids(children)[p.at];
      if (std::find(set.begin(), set.begin() + n, c) != set.begin() + n) continue;
      if (n == set.size()) return;
      set[n++] = c;
    }
    if (n == 0) {
      f.cur = f.end;
      return;
    }
    if (build) run = build_index(f, p.child, cls);
    const auto [begin, end] = f.index_runs[run - 1];
    const Id* keys = f.index_keys.data();
    if (n == 1) {
      auto range = std::equal_range(keys + begin, keys + end, set[0]);
      f.cur = f.index.data() + (range.first - keys);
      f.end = f.index.data() + (range.second - keys);
      return;
    }
    // The runs of the set's classes, merged by stored position.
    std::vector<std::uint64_t>& order = f.index_order;
    order.clear();
    for (std::size_t i = 0; i < n; ++i) {
      auto range = std::equal_range(keys + begin, keys + end, set[i]);
      for (auto at = static_cast<std::uint32_t>(range.first - keys); at < range.second - keys; ++at)
        order.push_back(std::uint64_t{f.index_at[at]} << 32 | at);
    }
    std::sort(order.begin(), order.end());
    f.picked.clear();
    for (std::uint64_t o : order) f.picked.push_back(f.index[o & 0xffffffffu]);
    f.cur = f.picked.data();
    f.end = f.cur + f.picked.size();
  }

  // Moves step k to its next node that matches, binding its variable
  // children and aiming its node children's steps at their classes (what a
  // node that fails half-way bound is bound again by the next). A
  // node with children matches by operator and child count alone; one
  // without is compared whole, payload included. With kRebuilt the nodes
  // are one operator's group of a search copy, so the operator is not
  // compared again, and the children are canonical.
  template <bool kRebuilt>
  bool advance(const EGraph<L, N>& graph, std::size_t k) {
    if constexpr (kRebuilt) {
      return advance_rebuilt(graph, k);
    } else {
      return advance_live(graph, k);
    }
  }

  // The frame's next candidate node; null when none is left.
  static const SearchNode* next_candidate(Frame& f) noexcept { return f.cur == f.end ? nullptr : f.cur++; }

  // advance in the graph as it stands.
  bool advance_live(const EGraph<L, N>& graph, std::size_t k) {
    Frame& f = frames_[k];
    const auto& step = program_->steps()[k];
    const std::uint32_t key = step.node.op_key();
    const auto* kids = program_->children(step);
    while (const SearchNode* snp = next_candidate(f)) {
      const SearchNode& sn = *snp;
      if (sn.key != key) continue;
      if (step.n_children == 0 ? !sn.node->matches(step.node) : sn.n_children != step.n_children) continue;
      const Id* ids = sn.kids(f.children);
      bool ok = true;
      for (std::uint32_t i = 0; i < step.n_children; ++i) {
        const Id cls = f.canonical ? ids[i] : graph.find(ids[i]);
        if (kids[i].kind == ChildKind::Step) {
          // A child class without the child's operator fails that step for
          // every node; rejecting the node here spares the descent.
          if (f.canonical && !graph.may_hold_op(cls, kids[i].key)) {
            ok = false;
            break;
          }
          frames_[kids[i].index].cls = cls;
          continue;
        }
        if (kids[i].kind == ChildKind::Leaf) {
          if (cls != leaf_classes_[kids[i].index]) {
            ok = false;
            break;
          }
          continue;
        }
        const auto v = static_cast<Var>(kids[i].index);
        if (kids[i].kind == ChildKind::Bind) {
          subst_.bind(v, cls);
        } else if (subst_[v] != cls) {
          ok = false;
          break;
        }
      }
      if (ok) return true;
    }
    return false;
  }

  // advance in the graph as rebuilt, by the step's plan: by the loop made
  // for the kinds of test the plan has.
  bool advance_rebuilt(const EGraph<L, N>& graph, std::size_t k) { return frames_[k].advance(*this, graph, k); }

  // The loop for each kind of plan, by its tests.
  template <std::uint32_t kTests>
  static bool advance_with(Machine& m, const EGraph<L, N>& graph, std::size_t k) {
    return m.advance_tests<kTests>(graph, k);
  }
  static Advance advance_for(std::uint32_t tests) noexcept {
    static constexpr auto kLoops = []<std::uint32_t... T>(std::integer_sequence<std::uint32_t, T...>) {
      return std::array<Advance, sizeof...(T)>{&Machine::advance_with<T>...};
    }(std::make_integer_sequence<std::uint32_t, Program<L>::kAllTests>());
    return kLoops[tests];
  }

  template <std::uint32_t kTests>
  bool advance_tests(const EGraph<L, N>& graph, std::size_t k) {
    using P = Program<L>;
    Frame& f = frames_[k];
    const Step& step = program_->steps()[k];
    const auto& plan = program_->plan(k);
    const auto* known = program_->known();
    const auto* same = program_->same();
    const auto* descents = program_->descents();
    const auto* binds = program_->binds();
    const auto* probes = program_->probes();
    const Id* children = f.children;
    // The probed classes stay while this step scans; their sets are
    // marked, if need be, once a node comes to be probed.
    bool marked = false;
    while (const SearchNode* snp = next_candidate(f)) {
      const SearchNode& sn = *snp;
      if (step.n_children == 0 ? !leaf_matches(sn, step.node) : sn.n_children != step.n_children) continue;
      // The node has the step's child count, which says where they are.
      const Id* ids = step.n_children <= SearchNode::kInline ? sn.inline_children : children + sn.first_child;
      if (!passes<kTests>(graph, plan, known, same, ids)) continue;
      std::uint32_t j;
      if constexpr ((kTests & P::kDescent) != 0) {
        j = plan.descent_begin;
        while (j < plan.descent_check_end && graph.may_hold_op(ids[descents[j].child], descents[j].key)) ++j;
        if (j < plan.descent_check_end) continue;
      }
      if constexpr ((kTests & P::kProbe) != 0) {
        if (!marked) {
          for (j = plan.probe_begin; j < plan.probe_end; ++j) mark(graph, j);
          marked = true;
        }
        j = plan.probe_begin;
        while (j < plan.probe_end && probe(j, ids[probes[j].child])) ++j;
        if (j < plan.probe_end) continue;
      }
      if constexpr ((kTests & P::kDescent) != 0)
        for (j = plan.descent_begin; j < plan.descent_end; ++j) frames_[descents[j].step].cls = ids[descents[j].child];
      for (j = plan.bind_begin; j < plan.bind_end; ++j) subst_.bind(binds[j].var, ids[binds[j].child]);
      return true;
    }
    return false;
  }

  // Whether a node (children `ids`) passes its step's tests of the kinds
  // Known, Same and Determined among kTests, in that order (`known` and
  // `same` are the program's).
  template <std::uint32_t kTests>
  [[gnu::always_inline]] bool passes(const EGraph<L, N>& graph, const typename Program<L>::Plan& plan,
                                     const typename Program<L>::Known* known,
                                     const typename Program<L>::Same* same, const Id* ids) {
    using P = Program<L>;
    std::uint32_t j;
    if constexpr ((kTests & P::kKnown) != 0) {
      j = plan.known_begin;
      while (j < plan.known_end && ids[known[j].child] == want_[j]) ++j;
      if (j < plan.known_end) return false;
    }
    if constexpr ((kTests & P::kSame) != 0) {
      j = plan.same_begin;
      while (j < plan.same_end && ids[same[j].child] == ids[same[j].other]) ++j;
      if (j < plan.same_end) return false;
    }
    if constexpr ((kTests & P::kDetermined) != 0) {
      j = plan.determined_begin;
      while (j < plan.determined_end && may_own(graph, j, ids)) ++j;
      if (j < plan.determined_end) return false;
    }
    return true;
  }

  // Whether class `bound` passes probe j (Program::Probe), marked for the
  // probed step's class: whether it is at the probe's child of a node of
  // that class. The marks hold, for each class, the last probed class it
  // was found in: once a class is marked, the marks equal to it are
  // exactly its set, as the graph as rebuilt does not change under a
  // search.
  [[gnu::always_inline]] bool probe(std::uint32_t j, Id bound) const {
    const ProbeMarks& m = probes_[j];
    return m.marks[bound] == m.cls;
  }
  // Marks probe j's set for its step's class, if it is another's.
  [[gnu::flatten]] void mark(const EGraph<L, N>& graph, std::uint32_t j) {
    const auto& p = program_->probes()[j];
    ProbeMarks& m = probes_[j];
    const Id cls = frames_[p.step].cls;
    if (m.cls == cls) return;
    if (m.marks.empty()) m.marks.assign(graph.snapshot_size(), kNoId);
    const Id* children = graph.search_children();
    for (const SearchNode& sn : nodes_of(graph, cls, p.key))
      if (sn.n_children > p.at) m.marks[sn.kids(children)[p.at]] = cls;
    m.cls = cls;
  }

  // Whether the class at the child of the parent's node (children `ids`)
  // that determined step j (Program::Determined) enters may hold the
  // step's node, whose child is a leaf or bound by now. The owners map
  // each class x to the class holding the step's operator over x, found
  // once per search from the classes holding that operator; kAmbiguous
  // where two nodes are over x (equal but for a payload the pattern
  // ignores), which leaves the step to look.
  [[gnu::always_inline]] bool may_own(const EGraph<L, N>& graph, std::uint32_t j, const Id* ids) {
    const auto& d = program_->determined()[j];
    const std::vector<Id>& owners = owners_[j].owner;
    if (owners.empty()) find_owners(graph, j);
    const Id x = d.from != Program<L>::kNoChild ? ids[d.from]
                 : d.kind == ChildKind::Leaf   ? leaf_classes_[d.index]
                                               : subst_[static_cast<Var>(d.index)];
    const Id owner = owners[x];
    return owner == ids[d.child] || owner == kAmbiguous;
  }
  [[gnu::noinline]] void find_owners(const EGraph<L, N>& graph, std::uint32_t j) {
    std::vector<Id>& owners = owners_[j].owner;
    owners.assign(graph.snapshot_size(), kNoId);
    const std::uint32_t key = program_->steps()[program_->determined()[j].step].node.op_key();
    const Id* children = graph.search_children();
    for (Id c : graph.classes_with_op(key))
      for (const SearchNode& sn : nodes_of(graph, c, key)) {
        if (sn.n_children != 1) continue;
        // Two such nodes in one class differ by a payload alone.
        Id& owner = owners[sn.kids(children)[0]];
        owner = owner == kNoId ? c : kAmbiguous;
        owners_[j].ambiguous = owners_[j].ambiguous || owner == kAmbiguous;
      }
  }
  static constexpr Id kAmbiguous = kNoId - 1;

  const Programs<L>& programs_;
  const Program<L>* program_ = nullptr;
  const bool as_rebuilt_;
  bool prepared_ = false;
  // Whether the graph's search copy is read (see prepare).
  bool snapshot_ = false;
  bool no_match_ = false;
  // Whether the graph's search copy is the snapshot (see run).
  bool rebuilt_ = false;
  std::vector<Id> leaf_classes_;
  std::vector<Frame> frames_;
  // The classes known on entry to each step, by the plans' Known entries.
  std::vector<Id> want_;
  struct ProbeMarks {
    Id cls = kNoId;
    std::vector<Id> marks;
  };
  std::vector<ProbeMarks> probes_;
  // By determined step (see may_own), and whether any owner is ambiguous.
  struct Owners {
    std::vector<Id> owner;
    bool ambiguous = false;
  };
  std::vector<Owners> owners_;
  Subst subst_;
};

}  // namespace tw::egraph
