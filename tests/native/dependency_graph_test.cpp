#include "generation/dependency_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using tw::DependencyGraph;
using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

DependencyGraph graph_of(std::uint64_t nodes, const Edges& edges) {
  DependencyGraph g;
  for (std::uint64_t k = 0; k < nodes; ++k) g.add_node();
  for (auto [from, to] : edges) g.add_edge(from, to);
  return g;
}

struct OrderCase {
  const char* what;
  std::uint64_t nodes;
  Edges edges;
  std::vector<std::uint64_t> order;
};

TEST(DependencyGraph, GenerationOrder) {
  const OrderCase cases[] = {
      {"empty", 0, {}, {}},
      // Nothing depends on anything: last node first.
      {"independent", 3, {}, {2, 1, 0}},
      {"dependency first", 2, {{1, 0}}, {1, 0}},
      {"chain", 3, {{0, 1}, {1, 2}}, {0, 1, 2}},
      {"reversed chain", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
      // 0 depends on 1 and 2: the first search from 0 takes the latest
      // edge (to 2) last, so 2 is finished after 1.
      {"two dependencies", 3, {{1, 0}, {2, 0}}, {2, 1, 0}},
      // The search from 0 goes to 1 (its earlier edge, taken last) and on
      // to 3 before it meets 2.
      {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 2, 1, 3}},
      {"parallel edges", 2, {{1, 0}, {1, 0}}, {1, 0}},
      {"one dependency among others", 4, {{3, 1}}, {3, 2, 1, 0}},
  };
  for (const OrderCase& c : cases) {
    auto order = graph_of(c.nodes, c.edges).generation_order();
    ASSERT_TRUE(order.ok()) << c.what << ": " << order.error().message;
    EXPECT_EQ(*order, c.order) << c.what;
  }
}

struct CycleCase {
  const char* what;
  std::uint64_t nodes;
  Edges edges;
  std::uint64_t named;
};

TEST(DependencyGraph, CycleIsAModelingError) {
  const CycleCase cases[] = {
      {"self-loop", 2, {{1, 1}}, 1},
      {"self-loop among edges", 3, {{0, 1}, {2, 2}}, 2},
      // The check walks back from each node in order; the first node it
      // reaches from another is named.
      {"two nodes", 2, {{0, 1}, {1, 0}}, 1},
      {"three nodes", 3, {{0, 1}, {1, 2}, {2, 0}}, 2},
      {"cycle behind a dependency", 4, {{3, 0}, {1, 2}, {2, 1}}, 2},
  };
  for (const CycleCase& c : cases) {
    auto order = graph_of(c.nodes, c.edges).generation_order();
    ASSERT_FALSE(order.ok()) << c.what;
    EXPECT_EQ(order.error().cls, tw::ErrorClass::ModelingError) << c.what;
    EXPECT_EQ(order.error().message,
              "Cyclic dependency found in placeholders: Cycle(NodeIndex(" + std::to_string(c.named) + "))")
        << c.what;
  }
}

}  // namespace
