#pragma once
// A flat term: nodes whose child ids are positions of earlier nodes. The
// last node is the root. Being flat, a term of any depth is built, added to
// an e-graph and printed without native recursion.
#include <cstddef>
#include <utility>
#include <vector>

#include "egraph/id.hpp"

namespace tw::egraph {

template <class L>
class RecExpr {
 public:
  // Appends `node`, whose children must already be in the term, and returns
  // its position.
  Id add(L node) {
    nodes_.push_back(std::move(node));
    return static_cast<Id>(nodes_.size() - 1);
  }
  const L& operator[](Id id) const noexcept { return nodes_[id]; }
  const std::vector<L>& nodes() const noexcept { return nodes_; }
  std::size_t size() const noexcept { return nodes_.size(); }
  bool empty() const noexcept { return nodes_.empty(); }
  Id root() const noexcept { return static_cast<Id>(nodes_.size() - 1); }

  friend bool operator==(const RecExpr&, const RecExpr&) = default;

 private:
  std::vector<L> nodes_;
};

}  // namespace tw::egraph
