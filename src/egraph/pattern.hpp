#pragma once
// A pattern: a term whose leaves may be variables ("?x"), read from the
// s-expression notation. It is flat (children before parents, root last) so
// instantiating it needs no recursion; searching runs its compiled program
// (machine.hpp) with an explicit stack.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/machine.hpp"
#include "egraph/sexp.hpp"
#include "egraph/subst.hpp"

namespace tw::egraph {

template <Language L>
class Pattern {
 public:
  // A node's children are positions in the pattern.
  using Entry = std::variant<Var, L>;

  // Reads `text`. Variables are numbered through `vars`; with `may_add`
  // false (an applier) every variable must be in the table already.
  static Result<Pattern> parse(std::string_view text, VarTable& vars, bool may_add = true) {
    auto sexp = parse_sexp(text);
    if (!sexp) return std::move(sexp).error();
    Pattern p;
    p.text_ = std::string(text);
    for (SexpEntry& e : *sexp) {
      if (!e.is_list && e.text.size() > 1 && e.text[0] == '?') {
        auto v = vars.var(e.text, may_add);
        if (!v) return std::move(v).error();
        p.entries_.emplace_back(*v);
        continue;
      }
      auto node = L::from_op(e.text, std::vector<Id>(e.children.begin(), e.children.end()));
      if (!node) return std::move(node).error();
      p.entries_.emplace_back(std::move(*node));
    }
    p.programs_ = Programs<L>{Program<L>(p.entries_, false), Program<L>(p.entries_, true)};
    p.number_nodes();
    return p;
  }

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  const std::string& text() const noexcept { return text_; }
  // The operator key of the root, none for a bare variable.
  std::optional<std::uint32_t> root_op_key() const noexcept {
    if (const L* n = std::get_if<L>(&entries_.back())) return n->op_key();
    return std::nullopt;
  }
  // The variable a bare-variable pattern consists of, if it is one.
  const Var* bare_var() const noexcept { return std::get_if<Var>(&entries_.back()); }

  // The compiled searcher (see machine.hpp).
  const Programs<L>& programs() const noexcept { return programs_; }

  // Appends the matches of the pattern in class `id`, in the order the
  // class's nodes and their children's nodes are stored, stopping once `out`
  // holds `limit` substitutions. On a graph not rebuilt since its last unite
  // the matches miss what the pending congruences would add.
  template <class N>
  void search_eclass(const EGraph<L, N>& graph, Id id, std::vector<Subst>& out,
                     std::size_t limit = static_cast<std::size_t>(-1)) const {
    if (out.size() >= limit) return;
    Machine<L, N> machine(programs_);
    machine.run(graph, id, [&](const Subst& s) {
      out.push_back(s);
      return out.size() < limit;
    });
  }

  // Appliers are small: the ids of their nodes fit a buffer on the stack,
  // which spares an allocation per applied match.
  static constexpr std::size_t kShortNodes = 32;
  // One bit per node entry in leaf_mask_.
  static_assert(kShortNodes <= 32);

  // Adds the pattern's term with its variables replaced by their classes,
  // given in order at `vars`, children first, and unites its root's class
  // with `eclass` (the root node through EGraph::add_united); true when
  // that changed the graph.
  //
  // `leaves` (kShortNodes ids, all kNoId before the first call) carries the
  // classes of the pattern's leaf entries from one call to the next over
  // one graph: a leaf, once entered, stays in the hashcons under the same
  // form and id, so its class is found through the union-find alone, as
  // a lookup that finds it would give. An applier's leaves (0, 1, a
  // comparison kind) are the same in every match.
  //
  // `root`, if given, is the root node as prefetch_root built it for this
  // match: it is taken (and consumed) instead of being built again.
  template <class N>
  [[gnu::always_inline]] bool instantiate_united(EGraph<L, N>& graph, const Id* vars, Id eclass, Id* leaves,
                                                 L* root = nullptr) const {
    if (nodes_.empty()) return graph.unite(vars[std::get<Var>(entries_.back())], eclass);
    if (nodes_.size() > kShortNodes) return instantiate_long(graph, vars, eclass, leaves);
    if (root) return graph.add_united(*root, eclass);
    std::array<Id, kShortNodes> ids;
    return instantiate_into(graph, vars, eclass, leaves, ids.data());
  }

  // Whether prefetch_root can run: the root is no leaf and every entry
  // before it is a leaf whose class `leaves` holds, so that the root's key
  // can be made from a match's classes alone.
  bool root_known_ahead(const Id* leaves) const noexcept {
    if (nodes_.empty() || nodes_.size() > kShortNodes) return false;
    const std::size_t root = nodes_.size() - 1;
    if (leaf_mask_ >> root & 1) return false;
    for (std::size_t j = 0; j < root; ++j)
      if (!(leaf_mask_ >> j & 1) || leaves[j] == kNoId) return false;
    return true;
  }
  // Fetches the hashcons slot where instantiate_united will look up the
  // root for the match at `vars`; only when root_known_ahead. The classes
  // are taken as they are, not through the union-find: the fetch is only
  // a guess at where the lookup goes.
  // The root node is built into `root`, for instantiate_united to take
  // when it comes to the match: its other entries, leaves, add nothing.
  // (Emplaced: a copy assignment of a node costs a copy and a move.)
  template <class N>
  [[gnu::always_inline]] void prefetch_root(const EGraph<L, N>& graph, const Id* vars, const Id* leaves,
                                            std::optional<L>& root) const {
    L& node = root.emplace(nodes_.back());
    for (Id& child : node.children_mut()) child = child < kMaxVars ? vars[child] : leaves[child - kMaxVars];
    graph.prefetch_lookup(node);
  }

 private:
  // instantiate_united for a pattern of node entries, their ids kept at
  // `ids`.
  template <class N>
  [[gnu::always_inline]] bool instantiate_into(EGraph<L, N>& graph, const Id* vars, Id eclass, Id* leaves,
                                               Id* ids) const {
    const std::size_t root = nodes_.size() - 1;
    for (std::size_t j = 0;; ++j) {
      const bool leaf = j < kShortNodes && (leaf_mask_ >> j & 1);
      if (leaf && leaves[j] != kNoId) {
        if (j == root) return graph.unite(leaves[j], eclass);
        ids[j] = graph.find(leaves[j]);
        continue;
      }
      L node = nodes_[j];
      for (Id& child : node.children_mut()) child = child < kMaxVars ? vars[child] : ids[child - kMaxVars];
      if (j == root) {
        const bool changed = graph.add_united(node, eclass);
        if (leaf) leaves[j] = *graph.lookup(nodes_[j]);
        return changed;
      }
      ids[j] = graph.add_from(node);
      if (leaf) leaves[j] = ids[j];
    }
  }

  // instantiate_united for more than kShortNodes node entries.
  template <class N>
  [[gnu::noinline]] bool instantiate_long(EGraph<L, N>& graph, const Id* vars, Id eclass, Id* leaves) const {
    std::vector<Id> ids(nodes_.size());
    return instantiate_into(graph, vars, eclass, leaves, ids.data());
  }

  // Sets nodes_: the node entries in order, each child naming the class it
  // is built with: variable v as v, the j-th node entry as kMaxVars + j;
  // and leaf_mask_.
  void number_nodes() {
    std::vector<Id> source(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      if (const Var* v = std::get_if<Var>(&entries_[k])) {
        source[k] = *v;
        continue;
      }
      L node = std::get<L>(entries_[k]);
      for (Id& child : node.children_mut()) child = source[child];
      source[k] = static_cast<Id>(kMaxVars + nodes_.size());
      if (node.children().empty() && nodes_.size() < kShortNodes) leaf_mask_ |= std::uint32_t{1} << nodes_.size();
      nodes_.push_back(std::move(node));
    }
  }

  std::vector<Entry> entries_;
  // The node entries as instantiate_united reads them (see number_nodes).
  std::vector<L> nodes_;
  // Bit j set when node entry j is a leaf (for j below kShortNodes).
  std::uint32_t leaf_mask_ = 0;
  std::string text_;
  Programs<L> programs_;
};

}  // namespace tw::egraph
