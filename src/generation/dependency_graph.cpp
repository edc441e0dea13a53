#include "generation/dependency_graph.hpp"

#include <string>

namespace tw {

namespace {

Error cycle_error(DependencyGraph::NodeId node) {
  return Error::modeling("Cyclic dependency found in placeholders: Cycle(NodeIndex(" + std::to_string(node) + "))");
}

}  // namespace

DependencyGraph::NodeId DependencyGraph::add_node() {
  out_.emplace_back();
  in_.emplace_back();
  return out_.size() - 1;
}

void DependencyGraph::add_edge(NodeId from, NodeId to) {
  std::uint64_t edge = from_.size();
  from_.push_back(from);
  to_.push_back(to);
  out_[from].push_back(edge);
  in_[to].push_back(edge);
}

Result<std::vector<DependencyGraph::NodeId>> DependencyGraph::generation_order() const {
  const std::uint64_t n = node_count();
  std::vector<bool> discovered(n, false);
  std::vector<bool> finished(n, false);
  std::vector<NodeId> order;
  order.reserve(n);
  std::vector<NodeId> stack;

  // A node stays on the stack while its successors are explored and is
  // finished when met again on top; it may be pushed more than once.
  for (NodeId root = 0; root < n; ++root) {
    if (discovered[root]) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      NodeId x = stack.back();
      if (!discovered[x]) {
        discovered[x] = true;
        for (auto e = out_[x].rbegin(); e != out_[x].rend(); ++e) {
          NodeId y = to_[*e];
          if (y == x) return cycle_error(x);
          if (!discovered[y]) stack.push_back(y);
        }
      } else {
        stack.pop_back();
        if (!finished[x]) {
          finished[x] = true;
          order.push_back(x);
        }
      }
    }
  }
  std::vector<NodeId> result(order.rbegin(), order.rend());

  // The order puts every edge forward unless there is a cycle; a node
  // reachable against the edges from a node not yet seen in this pass lies
  // on one.
  discovered.assign(n, false);
  for (NodeId i : result) {
    if (discovered[i]) continue;
    stack.assign(1, i);
    bool first = true;
    while (!stack.empty()) {
      NodeId x = stack.back();
      stack.pop_back();
      if (discovered[x]) continue;
      if (!first) return cycle_error(x);
      first = false;
      discovered[x] = true;
      for (auto e = in_[x].rbegin(); e != in_[x].rend(); ++e) {
        NodeId y = from_[*e];
        if (!discovered[y]) stack.push_back(y);
      }
    }
  }
  return result;
}

}  // namespace tw
