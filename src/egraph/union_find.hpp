#pragma once
// Disjoint sets over e-class ids. Every id is created here, in increasing
// order, so an id is also the index of its class slot in the e-graph.
#include <vector>

#include "egraph/id.hpp"

namespace tw::egraph {

class UnionFind {
 public:
  Id make_set() {
    Id id = static_cast<Id>(parents_.size());
    parents_.push_back(id);
    return id;
  }
  std::size_t size() const noexcept { return parents_.size(); }

  // The representative of `id`. Each id on the way is pointed at its
  // grandparent (path halving), which shortens later walks and changes no
  // representative: the links are a cache, so lookups through a const
  // e-graph shorten them too (and a graph is read by one thread at a
  // time). `compress` shortens all in bulk. An id one step from its
  // representative, as every id is after `compress`, is not written: the
  // link would be written as it is, and most finds are of such ids.
  Id find(Id id) const noexcept {
    Id up = parents_[id];
    while (up != id) {
      const Id next = parents_[up];
      if (next == up) return up;
      parents_[id] = next;
      id = next;
      up = parents_[id];
    }
    return id;
  }
  // Points every id straight at its representative.
  void compress() noexcept {
    for (Id id = 0; id < parents_.size(); ++id) parents_[id] = find(parents_[id]);
  }
  // After compress, until the next unite: the representative of `id`,
  // read straight (find would test that it is one).
  Id compressed_find(Id id) const noexcept { return parents_[id]; }
  // After compress: the representative of each id, by id.
  const std::vector<Id>& representatives() const noexcept { return parents_; }
  // Makes `root` the representative of `other`; both are representatives.
  void unite(Id root, Id other) noexcept { parents_[other] = root; }

 private:
  mutable std::vector<Id> parents_;
};

}  // namespace tw::egraph
