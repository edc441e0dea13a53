/*
 * Stores metadata as one preorder vector of nodes whose first node is the root object.
 * MetadataBuilder appends nodes and keeps a stack of the positions of the containers still open.
 * Each added node counts as a child of the innermost open container, and a container's extent is
 * written when it is closed. Equality compares the two vectors node by node, and root_span_keys
 * walks the top-level entries by using each node's extent to jump over its subtree.
 */
#include "old_sample_set/metadata.hpp"

#include <cmath>
#include <utility>

namespace tw::old_sample_set {

// The root starts with no children and extent 1; a builder rewrites both as it adds and closes.
PyMetadata::PyMetadata() {
  MetadataNode root;
  root.kind = JsonKind::Object;
  nodes_.push_back(std::move(root));
}

bool operator==(const PyMetadata& a, const PyMetadata& b) {
  // Vectors of different lengths are never equal, and equal lengths let b be indexed by a's
  // positions.
  if (a.nodes_.size() != b.nodes_.size()) return false;
  for (std::size_t i = 0; i < a.nodes_.size(); ++i) {
    const MetadataNode& x = a.nodes_[i];
    const MetadataNode& y = b.nodes_[i];
    // Extent is not compared: in a preorder vector it follows from the kinds and the children
    // counts.
    if (x.kind != y.kind || x.key != y.key || x.children != y.children) return false;
    switch (x.kind) {
      case JsonKind::Null:
      case JsonKind::Array:
      case JsonKind::Object:
        break;
      case JsonKind::Bool:
        if (x.bool_value != y.bool_value) return false;
        break;
      case JsonKind::Int:
        if (x.int_value != y.int_value) return false;
        break;
      case JsonKind::Float:
        // Written as a negated == so IEEE rules decide, and 0.0 equals -0.0.
        if (!(x.float_value == y.float_value)) return false;
        break;
      case JsonKind::String:
        if (x.text != y.text) return false;
        break;
    }
  }
  return true;
}

std::vector<std::string> PyMetadata::root_span_keys() const {
  std::vector<std::string> out;
  if (empty()) return out;
  // Index 1 is the first top-level entry, and adding its extent lands on the next sibling. For {a:
  // {x: 1}, b: 2} the nodes are root, a (extent 2), x, b, so the step goes from 1 to 3.
  std::size_t entry = 1;
  for (std::size_t k = 0; k < nodes_[0].children; ++k, entry += nodes_[entry].extent) {
    const MetadataNode& value = nodes_[entry];
    if (value.kind != JsonKind::Object) continue;
    std::size_t member = entry + 1;
    for (std::size_t m = 0; m < value.children; ++m, member += nodes_[member].extent) {
      // Only the first "parent_id" member is looked at; a non-null value leaves the key out.
      if (nodes_[member].key == "parent_id") {
        if (nodes_[member].kind == JsonKind::Null) out.push_back(value.key);
        break;
      }
    }
  }
  return out;
}

// open_ starts with index 0, the root, so top-level adds are counted as root children.
MetadataBuilder::MetadataBuilder() : open_{0} {}

void MetadataBuilder::add(MetadataNode node) {
  ++value_.nodes_[open_.back()].children;
  // These are reset so that the caller's values cannot corrupt the counts; close() later
  // overwrites a container's extent.
  node.children = 0;
  node.extent = 1;
  if (node.kind == JsonKind::Float && !std::isfinite(node.float_value)) {
    node.kind = JsonKind::Null;
    node.float_value = 0.0;
  }
  bool container = node.kind == JsonKind::Array || node.kind == JsonKind::Object;
  value_.nodes_.push_back(std::move(node));
  // The position is pushed after the append, so the nodes added next become this node's children.
  if (container) open_.push_back(value_.nodes_.size() - 1);
}

void MetadataBuilder::close() {
  std::size_t start = open_.back();
  open_.pop_back();
  // For example, a container at index 2 that is closed when the vector holds 5 nodes gets extent
  // 3.
  value_.nodes_[start].extent = value_.nodes_.size() - start;
}

PyMetadata MetadataBuilder::finish() && {
  while (!open_.empty()) close();
  return std::move(value_);
}

}  // namespace tw::old_sample_set
