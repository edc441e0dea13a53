#pragma once
// Nested lists of numbers (NestedVec) and jagged arrays, nested data with
// one uniform depth (JaggedArray).
//
// Representation. A NestedVec is stored flat, breadth first: node 0 is the
// root, and the children of every list are consecutive nodes, appended when
// the list itself is expanded, lists being expanded in node order. So child
// k of a list is one index away (indexing a row costs nothing), every
// walk, copy and release is a loop instead of a recursion (user data can be
// nested as deep as memory allows), and the layout is canonical: two equal
// trees have identical node arrays, and their leaves are in one order,
// which for dense data is row-major.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "util/hasher.hpp"

namespace tw {

// A dense block of numbers: its axis lengths and its elements in row-major
// order. No axes is one number.
struct DenseArray {
  std::vector<std::uint64_t> shape;
  std::vector<double> data;
  friend bool operator==(const DenseArray&, const DenseArray&) = default;
};

class NestedVec {
  static constexpr std::uint64_t kLeaf = UINT64_MAX;
  // A list: its first child's node and its number of children. A leaf:
  // the index of its number in values_, and kLeaf.
  struct Node {
    std::uint64_t first;
    std::uint64_t count;
    friend bool operator==(const Node&, const Node&) = default;
  };

 public:
  using NodeId = std::uint64_t;
  static constexpr NodeId kRoot = 0;

  // Appends the nodes of a tree in breadth-first order: the root first;
  // then, list by list in the order the lists were pushed, begin_children
  // of the list followed by a push per child.
  class Builder {
   public:
    NodeId push_leaf(double value);
    NodeId push_list(std::uint64_t count);
    // Room for `nodes` nodes, all of which may be leaves: a tree measured
    // before it is read is built without regrowing its arrays.
    void reserve(std::uint64_t nodes) {
      nodes_.reserve(nodes);
      values_.reserve(nodes);
    }
    void begin_children(NodeId list) {
      nodes_[list].first = nodes_.size();
      first_child_ = true;
    }
    std::uint64_t size() const noexcept { return nodes_.size(); }
    NestedVec finish() && { return NestedVec(std::move(nodes_), std::move(values_), leaf_lists_whole_); }

   private:
    std::vector<Node> nodes_;
    std::vector<double> values_;
    // Whether the next push is a list's first child, and whether the list
    // being filled began with a leaf.
    bool first_child_ = false;
    bool leaf_first_ = false;
    bool leaf_lists_whole_ = true;
  };

  // The single leaf `value`.
  static NestedVec leaf(double value);

  bool is_leaf(NodeId node) const noexcept { return nodes_[node].count == kLeaf; }
  double value(NodeId node) const noexcept { return values_[nodes_[node].first]; }
  // The number of children of a list.
  std::uint64_t size(NodeId node) const noexcept { return nodes_[node].count; }
  NodeId child(NodeId list, std::uint64_t k) const noexcept { return nodes_[list].first + k; }
  // The numbers of a list whose children are all leaves with their numbers
  // side by side in child order, as a breadth-first build lays them; empty
  // otherwise.
  std::optional<std::span<const double>> leaf_row(NodeId list) const noexcept;

  // The node reached from the root by taking child index[0], then index[1],
  // ...; empty when an entry is not below the length of its list or a leaf
  // is met before the index is used up.
  std::optional<NodeId> walk(std::span<const std::uint64_t> index) const noexcept;
  // A new tree of the subtree at `node`.
  NestedVec subtree(NodeId node) const;

  // The depth rule: a leaf 0, an empty list 1; a list whose children other
  // than empty lists all have depth d has d + 1, or 2 when every child is an
  // empty list; no depth otherwise.
  std::optional<std::uint64_t> uniform_depth() const;
  // The dense test: the tree as a dense block when every list is non-empty
  // and lists of one level all have one length and hold the same kind of
  // node (a leaf is a block of no axes); empty otherwise.
  std::optional<DenseArray> as_array() const;

  // Equality with plain floats (NaN differs from itself, -0.0 equals 0.0)
  // and with totally ordered ones (NaN equals NaN as well); hashing agrees
  // with the second.
  bool plain_eq(const NestedVec& other) const noexcept;
  bool total_eq(const NestedVec& other) const noexcept;
  void hash(Hasher& hasher) const noexcept;

  // "Node([Leaf(1.0), Node([])])"
  void append_text(std::string& out) const;
  // "[1,[]]", numbers as JSON numbers.
  void append_json(std::string& out) const;

 private:
  NestedVec(std::vector<Node> nodes, std::vector<double> values, bool leaf_lists_whole) noexcept
      : nodes_(std::move(nodes)), values_(std::move(values)), leaf_lists_whole_(leaf_lists_whole) {}

  // Pre-order walk writing a list's brackets and separators through `open`,
  // `separator` and `close`, and each leaf through `leaf`.
  template <class Leaf>
  void write_preorder(std::string& out, const char* open, const char* separator, const char* close,
                      Leaf&& leaf) const;

  std::vector<Node> nodes_;
  std::vector<double> values_;
  // Whether every list whose first child is a leaf holds leaves alone: the
  // children of one list are pushed one after another, so their numbers
  // then lie side by side. Known from the build; no part of the value.
  bool leaf_lists_whole_ = false;
};

// Nested data and its depth. Made by try_new, `dim` is the depth of `data`.
struct JaggedArray {
  NestedVec data;
  std::uint64_t dim = 0;

  // Fails with "Depth cannot determined in JaggedArray" when the data has no
  // uniform depth.
  static Result<JaggedArray> try_new(NestedVec data);

  // "JaggedArray { data: Node([Leaf(1.0)]), dim: 1 }"
  std::string text() const;
  // The number at a full index (`dim` entries ending on a leaf); the
  // number of entries of the list at a shorter one. Empty otherwise.
  std::optional<double> get(std::span<const std::uint64_t> index) const noexcept;
  std::optional<std::uint64_t> size_at(std::span<const std::uint64_t> index) const noexcept;
};

}  // namespace tw
