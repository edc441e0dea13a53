#pragma once
// What the engine needs of a node type and of an analysis.
//
// A node is an operator with child ids (or a leaf payload). Equality, order
// and hash are structural over the operator and the ids; `matches` is the
// weaker test of pattern search: same operator and child count, and equal
// payloads for leaves, so a leaf matches exactly the leaves equal to it.
// `op_key` is the operator's number, and the order of nodes sorts by it
// first, then nodes of one operator by their children (a shorter list of
// children first where it is a prefix of a longer): search finds a
// pattern's candidates in a sorted class by the key, and those with given
// leading children by binary search.
// `from_op` reads a node from the operator text of a pattern.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "egraph/id.hpp"
#include "error/error.hpp"

namespace tw::egraph {

template <class L>
concept Language = std::copyable<L> && std::totally_ordered<L> && requires(const L& c, L& m, std::string_view text,
                                                                            std::vector<Id> ids) {
  { c.children() } -> std::convertible_to<std::span<const Id>>;
  { m.children_mut() } -> std::convertible_to<std::span<Id>>;
  { c.matches(c) } -> std::same_as<bool>;
  { c.op_key() } -> std::convertible_to<std::uint32_t>;
  { c.hash() } -> std::same_as<std::size_t>;
  { L::from_op(text, std::move(ids)) } -> std::same_as<Result<L>>;
};

// The hash the hashcons files a node under: the node's `lookup_hash()` if
// it has one, else its `hash()`. Every node made or looked up is hashed on
// the way, so a language whose `hash` is a strong, slow one (kept stable
// for other uses) may give a quicker one here; it need only spread the
// nodes well.
template <class L>
std::uint64_t hashcons_hash(const L& node) noexcept {
  if constexpr (requires { { node.lookup_hash() } -> std::convertible_to<std::uint64_t>; }) {
    return node.lookup_hash();
  } else {
    return node.hash();
  }
}

// A node type may also give some nodes an order key (`order_key()`, zero
// for a node without one): a number that orders the nodes having one as
// the node order does, equal only for equal nodes. Rebuilding sorts the
// lists of classes by these keys where every entry has one.

// The outcome of merging two analysis records: whether the record kept in
// the class changed, and whether the incoming one differed from what is
// kept. The e-graph re-analyses the parents of each side that changed.
struct DidMerge {
  bool current_changed = false;
  bool incoming_differed = false;
};

// An analysis keeps one `Data` record per class:
//   Data make(const EGraph&, const L&)   the record of a new node, from its children's records
//   DidMerge merge(Data& current, Data incoming)
//   void modify(EGraph&, Id)             runs after a class is made, united or re-analysed;
//                                        may add nodes and unite classes
//   bool inert(const Data&)              optional: true only when `modify` leaves a class with this
//                                        record as it is (lets an applier enter a new root node
//                                        straight into the matched class, EGraph::add_united)
}  // namespace tw::egraph
