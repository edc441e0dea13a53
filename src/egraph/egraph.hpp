#pragma once
// The e-graph: hash-consed nodes grouped into classes of equal terms.
//
// Invariants after `rebuild`: every node of every class has canonical
// children (representative ids); no two classes hold the same node (the
// congruence closure is complete); the hashcons maps each node to its class;
// every analysis record is the merge of `make` over the class's nodes.
// Between rebuilds, `unite` only records work (the parents of the class
// that lost its identity) and the invariants are restored lazily.
//
// Determinism. Classes are found through a vector indexed by id and are
// visited in id order (their records, taken from a store and reused once
// emptied, are never ordered by address); unites pick the representative by
// parent count, then by the smaller id; pending work is a plain stack. The
// hashcons is used for lookups only, never iterated. So two runs over the
// same input build the same graph with the same ids.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "egraph/eclass.hpp"
#include "egraph/hashcons.hpp"
#include "egraph/language.hpp"
#include "egraph/rec_expr.hpp"
#include "egraph/union_find.hpp"

namespace tw::egraph {

// The number of set bits. std::popcount compiles to a library call unless
// the build targets a processor with the instruction; search counts bits
// for every class it enters.
inline std::uint32_t count_bits(std::uint64_t x) noexcept {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

template <Language L, class N>
class EGraph {
 public:
  using Data = typename N::Data;
  using Class = EClass<L, Data>;

  explicit EGraph(N analysis = N{}) : analysis_(std::move(analysis)) {}
  EGraph(const EGraph&) = delete;
  EGraph& operator=(const EGraph&) = delete;
  EGraph(EGraph&&) noexcept = default;
  EGraph& operator=(EGraph&&) noexcept = default;

  const N& analysis() const noexcept { return analysis_; }

  // The representative of a class id.
  Id find(Id id) const noexcept { return uf_.find(id); }
  // The class of an id, through its representative.
  const Class& operator[](Id id) const noexcept { return *classes_[uf_.find(id)]; }

  // Nodes held by the classes; between rebuilds it counts a node once per
  // class that received it, so it never undercounts.
  std::size_t node_count() const noexcept { return node_count_; }
  std::size_t class_count() const noexcept { return class_count_; }
  // The representatives, in increasing order.
  std::vector<Id> class_ids() const {
    std::vector<Id> ids;
    ids.reserve(class_count_);
    for (Id id = 0; id < classes_.size(); ++id)
      if (classes_[id]) ids.push_back(id);
    return ids;
  }
  // Whether the invariants hold: no unite since the last complete rebuild.
  bool is_clean() const noexcept { return clean_; }
  // The graph as the last complete rebuild left it, which search reads: the
  // classes by operator, their operator masks and compact node copies below,
  // the representatives and the class ids of then. Unites and adds since do
  // not change it, so every rule of an iteration can be searched in the same
  // graph while earlier rules' matches are applied. None after a rebuild
  // that stopped unclean.
  bool has_snapshot() const noexcept { return snapshot_; }
  // The representative of `id` at the last rebuild; ids made since are
  // taken through their present representative.
  Id snapshot_find(Id id) const noexcept { return id < snapshot_rep_.size() ? snapshot_rep_[id] : uf_.find(id); }
  std::span<const Id> snapshot_class_ids() const noexcept { return snapshot_classes_; }
  // The class that held `leaf` (a node without children) at the last
  // rebuild, if any held it.
  std::optional<Id> snapshot_lookup(const L& leaf) const {
    const Id* id = memo_.find(leaf);
    if (!id || *id >= snapshot_rep_.size()) return std::nullopt;
    return snapshot_rep_[*id];
  }

  // The classes holding a node with operator key `key`, in id order; only
  // for a clean graph.
  std::span<const Id> classes_with_op(std::uint32_t key) const noexcept {
    if (key >= by_op_.size()) return {};
    return by_op_[key];
  }
  // Whether representative `id` may hold a node with operator key `key`:
  // false only when it surely does not. Only for a clean graph.
  bool may_hold_op(Id id, std::uint32_t key) const noexcept {
    // A class made since the last rebuild has no mask yet.
    return key >= 64 || id >= class_ops_.size() || (class_ops_[id].mask >> key & 1) != 0;
  }
  // A node as search reads it: its operator key and its children, the node
  // itself only for leaves (whose payload must be compared). The children
  // of a node of few are copied into it, those of others to a flat array:
  // entering a class then fetches its nodes, not its nodes and then their
  // children.
  // In the graph's search copy a leaf's `node` is a copy the graph keeps
  // for as long as the search copy refers to it: the class lists move
  // while search reads the graph as rebuilt (a unite appends to one and
  // empties another, whose record the next new class takes). Other nodes'
  // `node` is their place in their class when copied, not to be read once
  // the graph changed.
  struct SearchNode {
    static constexpr std::uint32_t kInline = 3;
    const L* node;
    std::uint32_t key;
    std::uint32_t n_children;
    std::uint32_t first_child;
    Id inline_children[kInline];
    // The children, from `children`, the array first_child is into.
    const Id* kids(const Id* children) const noexcept {
      return n_children <= kInline ? inline_children : children + first_child;
    }
  };
  // The search copy of class `id`'s nodes of operator key `key`, in the
  // class's order; made by each rebuild, so only for a clean graph, and
  // none for a class made since. The children are in `search_children`.
  std::optional<std::span<const SearchNode>> search_nodes(Id id, std::uint32_t key) const noexcept {
    if (id >= search_blocks_.size()) return std::nullopt;
    if (key < 64) return masked_group(id, key);
    const SearchNode* first = search_nodes_.data() + search_blocks_[id].begin;
    const SearchNode* last = search_nodes_.data() + search_blocks_[id].end;
    first = std::lower_bound(first, last, key, [](const SearchNode& a, std::uint32_t b) { return a.key < b; });
    const SearchNode* end = first;
    while (end != last && end->key == key) ++end;
    return std::span<const SearchNode>(first, end);
  }
  // The number of ids the snapshot covers: classes with an id below it are
  // the snapshot's, each with a search copy.
  std::size_t snapshot_size() const noexcept { return snapshot_rep_.size(); }
  // search_nodes for a representative of the snapshot.
  std::span<const SearchNode> snapshot_nodes(Id id, std::uint32_t key) const noexcept {
    if (key < 64) return masked_group(id, key);
    return *search_nodes(id, key);
  }
  const Id* search_children() const noexcept { return search_children_.data(); }
  // Appends the search form of `node` to `nodes`, and its children to
  // `children` if they do not fit into it (kids reads them there only
  // then: most nodes have few, and a copy of few calls memmove).
  [[gnu::always_inline]] static void append_search_node(const L& node, std::vector<SearchNode>& nodes,
                                                         std::vector<Id>& children) {
    auto kids = node.children();
    // Filled field by field where it lies: a whole record built aside and
    // copied in would be read back wider than it was just written.
    SearchNode& sn = nodes.emplace_back();
    sn.node = &node;
    sn.key = static_cast<std::uint32_t>(node.op_key());
    sn.n_children = static_cast<std::uint32_t>(kids.size());
    sn.first_child = static_cast<std::uint32_t>(children.size());
    if (kids.size() <= SearchNode::kInline) {
      for (std::size_t c = 0; c < kids.size(); ++c) sn.inline_children[c] = kids[c];
    } else {
      children.insert(children.end(), kids.begin(), kids.end());
    }
  }

  // The class holding `node` (children taken through their representatives).
  std::optional<Id> lookup(L node) const {
    canonicalize(node);
    const Id* id = memo_.find(node);
    if (!id) return std::nullopt;
    return uf_.find(*id);
  }

  // Fetches the hashcons slot a lookup of `node` (taken as it is) starts
  // at, ahead of the lookup.
  void prefetch_lookup(const L& node) const noexcept { memo_.prefetch(Hashcons<L>::key_of(node)); }

  // Makes room for about `nodes` nodes in the hashcons: a graph that is
  // known to grow large is spared the copies of its table as it grows.
  void reserve(std::size_t nodes) { memo_.reserve(nodes); }

  // Adds a node whose children are classes of this graph; an equal node
  // already present gives its class. A new class gets its record from
  // `make`, then `modify` runs on it.
  Id add(L node) { return add_from(node); }

  // add, reading `node` where it is (it is moved from only when entered):
  // an applier builds each node in a buffer of its own, and a copy into an
  // argument would read back the children just written there.
  Id add_from(L& node) {
    canonicalize(node);
    const auto key = Hashcons<L>::key_of(node);
    if (const Id* found = memo_.find(node, key)) return uf_.find(*found);
    return add_absent(node, key);
  }

  // unite(add_from(node), eclass), which an applier does with the root of
  // its term. A new node whose record `modify` leaves alone (see inert) is
  // entered straight into eclass's class: its class would have no parents
  // and the largest id, so the unite would keep eclass's class and empty
  // the new one. The steps are those of add_from and unite in their order,
  // with the same effects on the ids, the lists and the pending work; only
  // the class that would be made and emptied at once is not made.
  //
  // Most roots an applier looks up are present: that lookup is inline in
  // the applier's loop, the work of entering a root is not, so a lookup
  // does not save and restore the registers of that work. (add_from made
  // inline the same way costs more than it saves: the applier's loop then
  // holds too much.)
  [[gnu::always_inline]] bool add_united(L& node, Id eclass) {
    canonicalize(node);
    const auto key = Hashcons<L>::key_of(node);
    if (const Id* found = memo_.find(node, key)) return unite(*found, eclass);
    return add_united_absent(node, key, eclass);
  }

 private:
  // add_from for `node`, canonical and absent, with its key: out of line,
  // so that a lookup that finds its node does not save and restore the
  // registers of entering one.
  [[gnu::noinline]] Id add_absent(L& node, typename Hashcons<L>::Key key) {
    return add_new(node, key, analysis_.make(*this, node));
  }

  // add_united for `node`, canonical and absent, with its key.
  [[gnu::noinline]] bool add_united_absent(L& node, typename Hashcons<L>::Key key, Id eclass) {
    Data data = analysis_.make(*this, node);
    if (!inert(data)) return unite(add_new(node, key, std::move(data)), eclass);
    const Id e = uf_.find(eclass);
    const Id id = uf_.make_set();
    add_parent_entries(node, id);
    classes_.emplace_back();
    ++node_count_;
    // unite(id, e) from here on. Its marks of the node's children are
    // add_parent_entries's, made just above: the marks form a set.
    uf_.unite(e, id);
    clean_ = false;
    Class& root = *classes_[e];
    if (analysis_.merge(root.data, std::move(data)).current_changed)
      analysis_pending_.insert(analysis_pending_.end(), root.parents.begin(), root.parents.end());
    // Only e's node list gained an entry: the new class had no parents to
    // hand on to e's parent list.
    stale_nodes_.push_back(e);
    append_node(root, node);
    memo_.insert_new(std::move(node), key, id);
    modify(e, root.data);
    return true;
  }

 public:
  // Adds every node of a flat term, children first; gives the root's class.
  Id add_expr(const RecExpr<L>& expr) {
    std::vector<Id> ids;
    ids.reserve(expr.size());
    for (const L& node : expr.nodes()) {
      L copy = node;
      for (Id& child : copy.children_mut()) child = ids[child];
      ids.push_back(add(std::move(copy)));
    }
    return ids.back();
  }

  // Records that two classes are equal; true when they were not yet. The
  // graph needs a rebuild before it is searched again.
  //
  // Most unites an applier asks for are of classes equal already: that test
  // is inline, the work of a real unite is not.
  [[gnu::always_inline]] bool unite(Id a, Id b) {
    a = uf_.find(a);
    b = uf_.find(b);
    if (a == b) return false;
    unite_roots(a, b);
    return true;
  }

 private:
  // unite of two representatives a != b.
  [[gnu::noinline]] void unite_roots(Id a, Id b) {
    Class* root = classes_[a].get();
    Class* other = classes_[b].get();
    if (root->parents.size() < other->parents.size() ||
        (root->parents.size() == other->parents.size() && b < a)) {
      std::swap(a, b);
      std::swap(root, other);
    }
    uf_.unite(a, b);
    clean_ = false;
    Class* gone = classes_[b].get();
    classes_[b] = {};
    --class_count_;

    DidMerge did = analysis_.merge(root->data, std::move(gone->data));
    if (did.current_changed) analysis_pending_.insert(analysis_pending_.end(), root->parents.begin(), root->parents.end());
    if (did.incoming_differed)
      analysis_pending_.insert(analysis_pending_.end(), gone->parents.begin(), gone->parents.end());
    // The parents of the class that lost its id now hold a stale child: they
    // are hash-consed again on rebuild, which finds the congruences.
    pending_.insert(pending_.end(), gone->parents.begin(), gone->parents.end());
    mark_stale(*gone, b, a);
    root->nodes.insert(root->nodes.end(), std::make_move_iterator(gone->nodes.begin()),
                       std::make_move_iterator(gone->nodes.end()));
    root->parents.insert(root->parents.end(), std::make_move_iterator(gone->parents.begin()),
                         std::make_move_iterator(gone->parents.end()));
    modify(a, root->data);
    gone->nodes.clear();
    gone->parents.clear();
    spare_classes_.push_back(gone);
  }

 public:
  // Restores the invariants: congruence closure, then the analysis records
  // to their fixed point, repeated until neither has work; then every class
  // is canonicalised, sorted and deduplicated, and the classes are indexed
  // by operator. Returns the number of unites the closure made.
  //
  // The fixed point need not exist: once a graph holds a contradiction (say
  // 0 = 1, which floating-point folding can produce), a class x holding
  // x + (-1) folds to ever smaller constants, each a new leaf. So the work
  // stops once the graph holds more than `node_budget` nodes (an endless
  // fixed point adds a node per step); the graph then stays unclean
  // (`is_clean`), still searchable, with some congruences not found.
  std::size_t rebuild(std::size_t node_budget = static_cast<std::size_t>(-1)) {
    std::size_t unions = 0;
    auto within = [&] { return node_count_ <= node_budget; };
    while ((!pending_.empty() || !analysis_pending_.empty()) && within()) {
      // Each entry is read where it lies and taken off before the work
      // that may append more (a unite, a changed record): a copy taken
      // off first would be one more move and destruction per entry.
      while (!pending_.empty() && within()) {
        auto& [node, cls] = pending_.back();
        canonicalize(node);
        const Id id = cls;
        auto [entered, inserted] = memo_.insert(std::move(node), id);
        pending_.pop_back();
        if (!inserted && unite(entered, id)) ++unions;
      }
      while (!analysis_pending_.empty() && within()) {
        auto& [node, parent_class] = analysis_pending_.back();
        const Id cls = uf_.find(parent_class);
        canonicalize(node);
        Data data = analysis_.make(*this, node);
        analysis_pending_.pop_back();
        Class& target = *classes_[cls];
        if (analysis_.merge(target.data, std::move(data)).current_changed) {
          analysis_pending_.insert(analysis_pending_.end(), target.parents.begin(), target.parents.end());
          analysis_.modify(*this, cls);
        }
      }
    }
    rebuild_classes();
    return unions;
  }

 private:
  void canonicalize(L& node) const noexcept {
    for (Id& child : node.children_mut()) child = uf_.find(child);
  }

  // The search copy of class `id`'s nodes of operator key `key` < 64. The
  // class's groups start at class_ops_[id].group_start, one per key in its
  // mask in increasing order, each followed by the next's start (or the
  // class's end): the group of `key` is found by counting mask bits.
  [[gnu::always_inline]] std::span<const SearchNode> masked_group(Id id, std::uint32_t key) const noexcept {
    const ClassOps& ops = class_ops_[id];
    if (!(ops.mask >> key & 1)) return {};
    const std::uint32_t g = ops.group_start + count_bits(ops.mask & ((std::uint64_t{1} << key) - 1));
    return std::span<const SearchNode>(search_nodes_.data() + groups_[g], groups_[g + 1] - groups_[g]);
  }

  // Enters `node`, canonical and absent, with its key and record as the
  // only node of a new class; gives the class after `modify`.
  Id add_new(L& node, typename Hashcons<L>::Key key, Data&& data) {
    Id id = uf_.make_set();
    Class* cls = new_class(std::move(data));
    add_parent_entries(node, id);
    append_node(*cls, node);
    classes_.push_back({cls});
    memo_.insert_new(std::move(node), key, id);
    ++node_count_;
    ++class_count_;
    modify(id, cls->data);
    return uf_.find(id);
  }

  // A class record with `data` and empty lists: one that a unite
  // emptied, with the room of its lists, or else the next unused one of
  // the store. Records come in chunks, and are reused, because a class is
  // made for nearly every node an applier adds that is not a root.
  Class* new_class(Data&& data) {
    Class* cls;
    if (!spare_classes_.empty()) {
      cls = spare_classes_.back();
      spare_classes_.pop_back();
    } else {
      if (store_used_ == kStoreChunk) {
        class_store_.push_back(std::make_unique<Class[]>(kStoreChunk));
        store_used_ = 0;
      }
      cls = &class_store_.back()[store_used_++];
    }
    cls->data = std::move(data);
    return cls;
  }

  // Appends `node` to the nodes of `cls`. Most classes hold a few nodes and
  // gain them one by one: a list grows to eight at once, not by one and two.
  static void append_node(Class& cls, const L& node) {
    if (cls.nodes.size() == cls.nodes.capacity()) cls.nodes.reserve(std::max<std::size_t>(8, 2 * cls.nodes.size()));
    cls.nodes.push_back(node);
  }

  // Files `node` of class `id` in its children's parent lists and marks
  // the lists that gained an entry. The parent list of `id` is not marked:
  // it is new and empty, and an entry filed there later marks it.
  void add_parent_entries(const L& node, Id id) {
    for (Id child : node.children()) {
      auto& parents = classes_[child]->parents;
      // Room for eight at once: a class that gains a parent mostly gains
      // more, and each growth of the list moves its entries.
      if (parents.capacity() == 0) parents.reserve(8);
      parents.emplace_back(node, id);
      stale_parents_.push_back(child);
    }
  }

  // Runs the analysis's modify on representative `id`, whose record is
  // `data`, unless it would leave the class as it is.
  void modify(Id id, const Data& data) {
    if (!inert(data)) analysis_.modify(*this, id);
  }

  // Whether `modify` surely leaves a class with record `data` as it is: the
  // analysis's `inert(data)` if it has one, else never.
  bool inert(const Data& data) const noexcept {
    if constexpr (requires { { analysis_.inert(data) } -> std::convertible_to<bool>; }) {
      return analysis_.inert(data);
    } else {
      return false;
    }
  }

  // Canonicalises a class's list, sorts it and drops repeats. Its first
  // `settled` entries are those the last rebuild left canonical, sorted
  // and free of repeats, the rest appended since; when `scan` is false
  // none of the settled ones can have gone stale (see mark_stale), else
  // the stale ones are taken out and the others, still in order, kept. The
  // entries that follow the kept ones in order are kept too; only the rest
  // are sorted and merged in. Entries that compare equal are the same
  // entry (the hashcons admits one form of each node), so the result is
  // that of a full sort.
  template <class T>
  void canonical_sort_unique(std::vector<T>& items, std::size_t settled, bool scan) {
    const std::size_t n = items.size();
    std::size_t i = std::min(settled, n);
    if (scan) {
      std::size_t j = 0;
      while (j < i && !canonicalize_changed(items[j])) ++j;
      if (j < i) {
        // The stale ones are moved behind the kept ones, where the rest
        // begins.
        std::vector<T>& stale = scratch_for<T>(stale_nodes_scratch_, stale_parents_scratch_);
        stale.clear();
        std::size_t kept = j;
        stale.push_back(std::move(items[j]));
        for (++j; j < i; ++j) {
          if (canonicalize_changed(items[j]))
            stale.push_back(std::move(items[j]));
          else
            items[kept++] = std::move(items[j]);
        }
        std::move(stale.begin(), stale.end(), items.begin() + static_cast<std::ptrdiff_t>(kept));
        i = kept;
      }
    }
    if (i == 0 && n > 0) {
      canonicalize_entry(items[0]);
      i = 1;
    }
    for (; i < n; ++i) {
      canonicalize_entry(items[i]);
      if (!(items[i - 1] < items[i])) break;
    }
    if (i >= n) return;
    // The rest canonicalised, sorted and freed of repeats into the scratch
    // list, then merged from the back, dropping the entries the kept ones
    // hold already: std::inplace_merge would take a buffer from the heap
    // each time.
    std::vector<T>& moved = scratch_for<T>(moved_nodes_, moved_parents_);
    const auto begin = items.begin();
    canonical_sort_into(begin + static_cast<std::ptrdiff_t>(i), items.end(), moved);
    auto first = begin + static_cast<std::ptrdiff_t>(i);
    const auto last = first + static_cast<std::ptrdiff_t>(moved.size());
    auto out = last;
    for (auto rest = moved.end(); rest != moved.begin();) {
      --rest;
      // The kept entries after *rest, then *rest unless a kept one is
      // equal to it.
      auto order = std::strong_ordering::greater;
      while (first != begin && (order = *rest <=> *(first - 1)) < 0) *--out = std::move(*--first);
      if (first == begin) {
        out = std::move_backward(moved.begin(), rest + 1, out);
        break;
      }
      if (order != 0) *--out = std::move(*rest);
    }
    // Each entry dropped left a place free between the kept ones not moved
    // and the merged ones.
    if (out != first) std::move(out, last, first);
    items.erase(last - (out - first), items.end());
  }

  // The entries of lists are canonicalised in rebuild_classes, after the
  // union-find is compressed.
  //
  // Canonicalises an entry that was canonical at the last rebuild; true
  // when it has changed.
  bool canonicalize_changed(L& node) const noexcept {
    bool changed = false;
    for (Id& child : node.children_mut()) {
      const Id root = uf_.compressed_find(child);
      changed |= root != child;
      child = root;
    }
    return changed;
  }
  bool canonicalize_changed(std::pair<L, Id>& parent) const noexcept {
    const Id root = uf_.compressed_find(parent.second);
    const bool changed = root != parent.second;
    parent.second = root;
    return canonicalize_changed(parent.first) || changed;
  }

  void canonicalize_entry(L& node) const noexcept {
    for (Id& child : node.children_mut()) child = uf_.compressed_find(child);
  }
  void canonicalize_entry(std::pair<L, Id>& parent) const noexcept {
    canonicalize_entry(parent.first);
    parent.second = uf_.compressed_find(parent.second);
  }

  // The order key of a node (see language.hpp), 0 for none; of a parent
  // entry, its node's, with the class beside it.
  static std::uint64_t order_key(const L& node) noexcept {
    if constexpr (requires { { node.order_key() } -> std::convertible_to<std::uint64_t>; }) {
      return node.order_key();
    } else {
      return 0;
    }
  }
  static std::pair<std::uint64_t, Id> sort_key(const L& node) noexcept { return {order_key(node), 0}; }
  static std::pair<std::uint64_t, Id> sort_key(const std::pair<L, Id>& parent) noexcept {
    return {order_key(parent.first), parent.second};
  }

  // Moves [first, last) to `out`, canonical, sorted and without repeats;
  // `*first` is canonical already (canonical_sort_unique canonicalised it
  // to find it out of order). By the entries' keys when every entry has
  // one (small records of integers sort faster than the entries, which
  // are then moved once, into place, and repeats show in the keys), else
  // as they are.
  template <class It, class T>
  void canonical_sort_into(It first, It last, std::vector<T>& out) {
    out.clear();
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 1) {
      // One entry out of order, as often: no keys, no sort.
      out.push_back(std::move(*first));
      return;
    }
    // The keys are written through a pointer: pushed onto a vector, each
    // would store the vector's end back, as the entries written beside
    // them might alias it.
    if (key_capacity_ < n) {
      key_capacity_ = std::max(n, 2 * key_capacity_);
      key_scratch_ = std::make_unique<SortKey[]>(key_capacity_);
    }
    SortKey* const keys = key_scratch_.get();
    for (It it = first + 1; it != last; ++it) canonicalize_entry(*it);
    for (std::size_t k = 0; k < n; ++k) {
      const auto [key, second] = sort_key(first[k]);
      if (key == 0) {
        std::move(first, last, std::back_inserter(out));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return;
      }
      keys[k] = SortKey{key} << 64 | (std::uint64_t{second} << 32 | k);
    }
    if (n <= kInsertionSortMax) {
      // Most runs are short: sorted by insertion, without the calls of
      // std::sort (which sorts as few as these so too). Bounds of 8 and 32
      // measured no better.
      for (std::size_t k = 1; k < n; ++k) {
        const SortKey key = keys[k];
        std::size_t j = k;
        for (; j > 0 && key < keys[j - 1]; --j) keys[j] = keys[j - 1];
        keys[j] = key;
      }
    } else {
      std::sort(keys, keys + n);
    }
    out.push_back(std::move(first[static_cast<std::uint32_t>(keys[0])]));
    for (std::size_t k = 1; k < n; ++k) {
      // Equal but for the index: the same entry again. Compared half by
      // half: shifting the whole key costs more than the second compare.
      if (static_cast<std::uint64_t>(keys[k] >> 64) == static_cast<std::uint64_t>(keys[k - 1] >> 64) &&
          static_cast<std::uint64_t>(keys[k]) >> 32 == static_cast<std::uint64_t>(keys[k - 1]) >> 32)
        continue;
      out.push_back(std::move(first[static_cast<std::uint32_t>(keys[k])]));
    }
  }
  // An entry's sort key: its order key, then the class beside it (0 for a
  // node), then its place in the range sorted, as one number (compared
  // without a branch). Order keys take at most 64 bits, ids 32.
  using SortKey = unsigned __int128;
  static constexpr std::size_t kInsertionSortMax = 16;
  // Of a scratch list for nodes and one for parent entries, the one for T.
  template <class T>
  static std::vector<T>& scratch_for(std::vector<L>& nodes, std::vector<std::pair<L, Id>>& parents) noexcept {
    if constexpr (std::is_same_v<T, L>) {
      return nodes;
    } else {
      return parents;
    }
  }

  // Records the lists that the unite of `gone` into class `a` leaves
  // stale: both of `a`'s, which gained gone's; the node list of the class
  // of each node that had `gone` as a child, which holds the node in its
  // old form, and the parent list of each child class of that node, which
  // holds it so too; and the parent list of each child class of gone's
  // nodes, which names gone's id. A node list is never stale otherwise
  // (a new class's one node is canonical when made), and a parent list
  // only by the entries add_parent_entries appends, recorded there too.
  // Ids are taken through their representatives when the lists are
  // rebuilt.
  //
  // A list gains entries only at its end, so its settled part (the
  // entries the last rebuild left, see settled_parents_) changes only by
  // going stale, and only where one of gone's settled parent entries or of
  // the parent entries of gone's settled nodes lies: those lists are
  // marked apart (stale_entries_, stale_node_entries_), and only theirs
  // are scanned on rebuild. An entry gone gained since lies past the
  // settled part of every list that holds it (its node was made since),
  // or was marked when the class that held it went.
  void mark_stale(const Class& gone, Id gone_id, Id a) {
    stale_parents_.push_back(a);
    stale_nodes_.push_back(a);
    const std::size_t parents_settled = settled(settled_parents_, gone_id);
    for (std::size_t k = 0; k < gone.parents.size(); ++k) {
      const auto& [node, parent] = gone.parents[k];
      if (k < parents_settled) {
        stale_node_entries_.push_back(parent);
        for (Id child : node.children()) stale_entries_.push_back(child);
      } else {
        stale_nodes_.push_back(parent);
      }
    }
    const std::size_t nodes_settled = std::min(settled(settled_nodes_, gone_id), gone.nodes.size());
    for (std::size_t k = 0; k < nodes_settled; ++k)
      for (Id child : gone.nodes[k].children()) stale_entries_.push_back(child);
  }
  static std::size_t settled(const std::vector<std::uint32_t>& lengths, Id id) noexcept {
    return id < lengths.size() ? lengths[id] : 0;
  }

  // The marks of rebuild_classes: the class's parent list, its node list,
  // the settled part of each.
  static constexpr std::uint8_t kParentsMark = 1;
  static constexpr std::uint8_t kNodesMark = 2;
  static constexpr std::uint8_t kStaleEntriesMark = 4;
  static constexpr std::uint8_t kStaleNodesMark = 8;

  // Only lists marked since the last pass can hold stale, unsorted or
  // repeated entries; every other list is canonical, sorted and free of
  // repeats already, and sorting it again would leave it as it is.
  void rebuild_classes() {
    uf_.compress();
    // Marks by representative, then visits in id order: the same classes in
    // the same order as sorting the marked ids, without the sort (a unite
    // marks many ids, most of them repeats). Few of the classes are marked:
    // the marks are read a word at a time, so they fill whole words.
    stale_marks_.assign((classes_.size() + 7) & ~std::size_t{7}, 0);
    for (Id id : stale_parents_) stale_marks_[uf_.compressed_find(id)] |= kParentsMark;
    for (Id id : stale_entries_) stale_marks_[uf_.compressed_find(id)] |= kParentsMark | kStaleEntriesMark;
    for (Id id : stale_nodes_) stale_marks_[uf_.compressed_find(id)] |= kNodesMark;
    for (Id id : stale_node_entries_) stale_marks_[uf_.compressed_find(id)] |= kNodesMark | kStaleNodesMark;
    const std::size_t settled_size = settled_parents_.size();
    settled_parents_.resize(classes_.size(), 0);
    settled_nodes_.resize(classes_.size(), 0);
    marked_.clear();
    for (std::size_t base = 0; base < stale_marks_.size(); base += 8) {
      std::uint64_t word;
      std::memcpy(&word, stale_marks_.data() + base, sizeof word);
      if (word == 0) continue;
      for (std::size_t k = base; k < base + 8; ++k)
        if (stale_marks_[k]) marked_.push_back(static_cast<Id>(k));
    }
    for (std::size_t k = 0; k < marked_.size(); ++k) {
      prefetch_lists(marked_, k, true);
      const Id id = marked_[k];
      Class* cls = classes_[id].get();
      if (stale_marks_[id] & kNodesMark) {
        canonical_sort_unique(cls->nodes, settled_nodes_[id], stale_marks_[id] & kStaleNodesMark);
        settled_nodes_[id] = static_cast<std::uint32_t>(cls->nodes.size());
      }
      if (stale_marks_[id] & kParentsMark) {
        canonical_sort_unique(cls->parents, settled_parents_[id], stale_marks_[id] & kStaleEntriesMark);
        settled_parents_[id] = static_cast<std::uint32_t>(cls->parents.size());
      }
    }
    // A class made since and not marked holds its one node and no parents.
    for (Id id = static_cast<Id>(settled_size); id < classes_.size(); ++id)
      if (classes_[id] && !(stale_marks_[id] & kNodesMark)) settled_nodes_[id] = 1;
    stale_nodes_.clear();
    stale_parents_.clear();
    stale_entries_.clear();
    stale_node_entries_.clear();
    update_search_copy();
    clean_ = pending_.empty() && analysis_pending_.empty();
    snapshot_ = clean_;
    // Compressed above, and no unite since.
    snapshot_rep_ = uf_.representatives();
  }

  // Classes and their lists lie all over the heap, and a pass over some
  // of them waits on memory: in a pass over the classes `ids`, at the k-th,
  // the class two ahead and the node list (and the parent list, if
  // `parents`) of the next are fetched meanwhile.
  void prefetch_lists(const std::vector<Id>& ids, std::size_t k, bool parents) const noexcept {
    if (k + 2 < ids.size()) __builtin_prefetch(classes_[ids[k + 2]].get());
    if (k + 1 < ids.size()) {
      const Class* next = classes_[ids[k + 1]].get();
      __builtin_prefetch(next->nodes.data());
      if (parents) __builtin_prefetch(next->parents.data());
    }
  }

  // Brings the search copy (search_blocks_, search_nodes_, search_children_,
  // groups_, class_ops_), by_op_, snapshot_classes_ and node_count_ up to
  // the classes as rebuild_classes left them. Only a class whose node list
  // was rebuilt (kNodesMark) or that is new since the last copy can hold
  // nodes other than its copy's, so only those are copied again, each to a
  // new block at the end. Blocks of classes gone or copied again stay
  // unused until they would hold more nodes than the blocks in use: then
  // every class is copied afresh, in id order. Either way every accessor
  // gives what a copy made afresh gives: a class's groups and nodes are in
  // the class's order wherever its block lies, and by_op_ and
  // snapshot_classes_ are made in id order.
  void update_search_copy() {
    const std::size_t size = classes_.size();
    const std::size_t copied = search_blocks_.size();
    // The classes now, in id order (those of the last copy still there,
    // then the new ones), the classes to copy, in id order, and the nodes
    // in blocks that stay in use and in the blocks to make.
    to_copy_.clear();
    live_ids_.clear();
    std::size_t live = node_count_copied_, fresh = 0;
    for (Id id : snapshot_classes_) {
      if (classes_[id]) live_ids_.push_back(id);
      if (classes_[id] && !(stale_marks_[id] & kNodesMark)) continue;
      live -= search_blocks_[id].end - search_blocks_[id].begin;
      if (classes_[id]) to_copy_.push_back(id);
    }
    for (Id id = static_cast<Id>(copied); id < size; ++id) {
      if (!classes_[id]) continue;
      live_ids_.push_back(id);
      to_copy_.push_back(id);
    }
    for (std::size_t k = 0; k < to_copy_.size(); ++k) {
      if (k + 4 < to_copy_.size()) __builtin_prefetch(classes_[to_copy_[k + 4]].get());
      fresh += classes_[to_copy_[k]]->nodes.size();
    }
    search_blocks_.resize(size, SearchBlock{});
    class_ops_.resize(size, ClassOps{});
    if (search_nodes_.size() + fresh > 2 * (live + fresh)) {
      // Afresh. (Moving the blocks of the classes not to be copied again,
      // rather than copying their nodes, measured no cheaper.)
      search_nodes_.clear();
      search_children_.clear();
      search_leaves_.clear();
      groups_.clear();
      std::fill(search_blocks_.begin(), search_blocks_.end(), SearchBlock{});
      std::fill(class_ops_.begin(), class_ops_.end(), ClassOps{});
      to_copy_ = live_ids_;
    } else {
      for (Id id : snapshot_classes_) {
        if (classes_[id]) continue;
        search_blocks_[id] = SearchBlock{};
        class_ops_[id] = ClassOps{};
      }
    }
    for (std::size_t k = 0; k < to_copy_.size(); ++k) {
      prefetch_lists(to_copy_, k, false);
      copy_class(to_copy_[k], *classes_[to_copy_[k]]);
    }
    // The classes, by operator: keys below 64 from the masks (whose lists
    // are always there), the rest (after them in a class's groups) from the
    // nodes. (std::countr_zero, unlike std::popcount, is an instruction of
    // every x86-64.)
    for (auto& ids : by_op_) ids.clear();
    if (by_op_.size() < 64) by_op_.resize(64);
    snapshot_classes_.swap(live_ids_);
    std::size_t nodes = 0;
    for (Id id : snapshot_classes_) {
      const SearchBlock block = search_blocks_[id];
      nodes += block.end - block.begin;
      const ClassOps ops = class_ops_[id];
      std::uint32_t masked = 0;
      for (std::uint64_t mask = ops.mask; mask != 0; mask &= mask - 1, ++masked)
        by_op_[std::countr_zero(mask)].push_back(id);
      for (std::uint32_t g = ops.group_start + masked; g < ops.group_start + ops.group_count; ++g) {
        const std::uint32_t key = search_nodes_[groups_[g]].key;
        if (key >= by_op_.size()) by_op_.resize(key + 1);
        by_op_[key].push_back(id);
      }
    }
    node_count_ = node_count_copied_ = nodes;
  }

  // Appends the search copy of class `id` and makes it the class's.
  void copy_class(Id id, const Class& cls) {
    const auto begin = static_cast<std::uint32_t>(search_nodes_.size());
    ClassOps& ops = class_ops_[id];
    ops.mask = 0;
    ops.group_start = static_cast<std::uint32_t>(groups_.size());
    std::uint32_t last_key = 0;
    for (const L& node : cls.nodes) {
      append_search_node(node, search_nodes_, search_children_);
      SearchNode& sn = search_nodes_.back();
      if (sn.n_children == 0) sn.node = &search_leaves_.emplace_back(node);
      // The nodes are sorted by key: a group begins where the key changes.
      if (sn.key == last_key && &node != cls.nodes.data()) continue;
      last_key = sn.key;
      if (sn.key < 64) ops.mask |= std::uint64_t{1} << sn.key;
      groups_.push_back(static_cast<std::uint32_t>(search_nodes_.size() - 1));
    }
    ops.group_count = static_cast<std::uint32_t>(groups_.size() - ops.group_start);
    groups_.push_back(static_cast<std::uint32_t>(search_nodes_.size()));
    search_blocks_[id] = SearchBlock{begin, static_cast<std::uint32_t>(search_nodes_.size())};
  }

  N analysis_;
  UnionFind uf_;
  // Holds every canonical node, and stale forms of nodes whose children
  // were united since (never looked up again: lookups are canonical).
  Hashcons<L> memo_;
  // For each operator key, the classes holding a node of it, in id order;
  // made by each rebuild.
  std::vector<std::vector<Id>> by_op_;
  // For each class id: `mask`, bit k set when the class holds a node of
  // operator key k (keys from 64 on are not recorded), and `group_start`
  // and `group_count`, where the class's list in groups_ begins and how
  // many groups it has; made by each rebuild, all zero for ids that are no
  // longer representatives. Side by side, as search reads them on entering
  // a class.
  struct ClassOps {
    std::uint64_t mask = 0;
    std::uint32_t group_start = 0;
    std::uint32_t group_count = 0;
  };
  std::vector<ClassOps> class_ops_;
  // Every class's nodes in the compact form search scans, each class's in
  // a block of its own (search_blocks_[id], empty for ids that are no
  // longer representatives), and their children; see update_search_copy.
  // Compact and contiguous because e-matching spends its time fetching
  // nodes of classes.
  struct SearchBlock {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  std::vector<SearchNode> search_nodes_;
  std::vector<Id> search_children_;
  // The copies of the leaves of search_nodes_ (see SearchNode), in a deque
  // so that each stays where it is while more are appended.
  std::deque<L> search_leaves_;
  std::vector<SearchBlock> search_blocks_;
  // The start of each operator group in search_nodes_, each class's list
  // closed by its block's end. Keys below 64 sort first, so the rank of
  // such a key among the class's mask bits is its group's place in the
  // list.
  std::vector<std::uint32_t> groups_;
  // The nodes in blocks in use, and the classes update_search_copy copies.
  std::size_t node_count_copied_ = 0;
  std::vector<Id> to_copy_;
  std::vector<Id> live_ids_;
  // The class of an id, none for an id that is no longer a
  // representative.
  struct ClassSlot {
    Class* ptr = nullptr;
    Class* get() const noexcept { return ptr; }
    Class& operator*() const noexcept { return *ptr; }
    Class* operator->() const noexcept { return ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
  };
  // Indexed by id.
  std::vector<ClassSlot> classes_;
  // Owns every class record, in chunks, the last used up to store_used_;
  // the emptied ones, which no id refers to, are also in spare_classes_
  // (see new_class).
  static constexpr std::size_t kStoreChunk = 256;
  std::vector<std::unique_ptr<Class[]>> class_store_;
  std::size_t store_used_ = kStoreChunk;
  std::vector<Class*> spare_classes_;
  std::vector<std::pair<L, Id>> pending_;
  std::vector<std::pair<L, Id>> analysis_pending_;
  // Ids (maybe no longer representatives) of the classes whose parent
  // lists (stale_parents_; stale_entries_ where settled entries may be
  // stale) and node lists (stale_nodes_; stale_node_entries_ likewise) may
  // be stale since the last rebuild; in rebuild_classes, the marks of each
  // representative and the marked ones in id order.
  std::vector<Id> stale_parents_;
  std::vector<Id> stale_entries_;
  std::vector<Id> stale_nodes_;
  std::vector<Id> stale_node_entries_;
  // By id, how many entries of each representative's parent and node list
  // the last rebuild left, canonical, sorted and free of repeats, at their
  // start (0 for classes made since): unites and adds only append.
  std::vector<std::uint32_t> settled_parents_;
  std::vector<std::uint32_t> settled_nodes_;
  std::vector<std::uint8_t> stale_marks_;
  std::vector<Id> marked_;
  // Scratch of canonical_sort_unique: the sort keys, the rest sorted, the
  // stale entries taken out.
  std::unique_ptr<SortKey[]> key_scratch_;
  std::size_t key_capacity_ = 0;
  std::vector<L> moved_nodes_;
  std::vector<std::pair<L, Id>> moved_parents_;
  std::vector<L> stale_nodes_scratch_;
  std::vector<std::pair<L, Id>> stale_parents_scratch_;
  // The rest of the snapshot (see has_snapshot).
  bool snapshot_ = false;
  std::vector<Id> snapshot_rep_;
  std::vector<Id> snapshot_classes_;
  std::size_t node_count_ = 0;
  std::size_t class_count_ = 0;
  bool clean_ = true;
};

}  // namespace tw::egraph
