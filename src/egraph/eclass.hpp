#pragma once
// One e-class: the equal nodes, the analysis record, and the nodes that use
// the class as a child (with the class each of them is in), which rebuilding
// revisits when the class is united or its record changes.
#include <utility>
#include <vector>

#include "egraph/id.hpp"

namespace tw::egraph {

template <class L, class Data>
struct EClass {
  // Canonical, sorted and without repeats after each rebuild; in between,
  // nodes of united classes are appended as they come.
  std::vector<L> nodes;
  Data data;
  std::vector<std::pair<L, Id>> parents;
};

}  // namespace tw::egraph
