#pragma once
// The nodes of chosen classes in a model object, in walk order.
#include <bitset>
#include <cstdint>
#include <vector>

#include "model/visit/model_object.hpp"

namespace tw {

// A class of node is a code with one of its kinds: every node code has
// kinds 0 to kNodeKinds[code] - 1 (one kind, 0, where it has no kinds).
// There are 33 classes.
constexpr std::uint8_t kNodeKinds[] = {1, 1, 1, 5, 1, 1, 6, 2, 4, 2, 6, 3};

class NodeClassSet {
 public:
  void add(NodeCode code, std::uint8_t kind) { bits_.set(slot(code, kind)); }
  bool contains(const TreeRef& node) const noexcept { return bits_.test(slot(node.code(), node.kind_value())); }
  bool empty() const noexcept { return bits_.none(); }

 private:
  static std::size_t slot(NodeCode code, std::uint8_t kind) noexcept {
    return static_cast<std::size_t>(code) * 8 + kind;
  }
  std::bitset<std::size(kNodeKinds) * 8> bits_;
};

// Every node of the object whose class is in `classes`, in walk order, each
// node before its children; a node met twice is listed twice. The handles
// point into `object`.
std::vector<const TreeRef*> find_nodes(const ModelObject& object, const NodeClassSet& classes);

}  // namespace tw
