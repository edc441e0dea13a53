#pragma once
// The order in which placeholders are generated: a directed graph with an
// edge R -> P when a shape expression of P refers to R, ordered depth first
// so that R comes before P. Parallel edges and self-loops are kept as
// added; the order of nodes and of edges decides the result, and with it
// which value a seed gives to which placeholder.
#include <cstdint>
#include <vector>

#include "error/error.hpp"

namespace tw {

class DependencyGraph {
 public:
  using NodeId = std::uint64_t;

  // Nodes are numbered 0, 1, ... in the order they are added.
  NodeId add_node();
  void add_edge(NodeId from, NodeId to);
  std::uint64_t node_count() const noexcept { return out_.size(); }

  // The reversed finishing order of a depth-first search that starts at
  // each undiscovered node in number order and takes a node's edges most
  // recent first: nodes on which nothing depends and that depend on
  // nothing come last to first. A cycle fails with the ModelingError
  // "Cyclic dependency found in placeholders: Cycle(NodeIndex(n))", n a
  // node on it.
  Result<std::vector<NodeId>> generation_order() const;

 private:
  // Per node, the edge numbers leaving and entering it, in the order added.
  std::vector<std::vector<std::uint64_t>> out_;
  std::vector<std::vector<std::uint64_t>> in_;
  std::vector<NodeId> from_;
  std::vector<NodeId> to_;
};

}  // namespace tw
