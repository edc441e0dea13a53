#pragma once
// The free-form metadata of a legacy sample set: one JSON object.
//
// A value is one flat vector of nodes in preorder, each container followed
// by its children, and every object keeps its entries in ascending byte-wise
// key order. Being canonical, two values are equal exactly when their nodes
// are, and no nesting depth costs native stack: building, comparing, copying
// and releasing are loops over the vector.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw::old_sample_set {

enum class JsonKind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };

struct MetadataNode {
  JsonKind kind = JsonKind::Null;
  bool bool_value = false;
  std::int64_t int_value = 0;
  double float_value = 0.0;
  std::string text;           // String: the text
  std::string key;            // the entry's key when the parent is an Object
  std::size_t children = 0;   // Array, Object: direct children
  std::size_t extent = 1;     // nodes of this subtree, itself included
};

class PyMetadata {
 public:
  // The empty object: absent metadata and empty metadata are one state.
  PyMetadata();

  // nodes()[0] is the root object.
  const std::vector<MetadataNode>& nodes() const noexcept { return nodes_; }
  bool empty() const noexcept { return nodes_.empty() || nodes_.front().children == 0; }

  // Same kinds, keys and contents node by node; floats by IEEE equality, so
  // NaN cannot occur (it is stored as null) and 0.0 equals -0.0; the
  // integer 1 is not the float 1.0.
  friend bool operator==(const PyMetadata& a, const PyMetadata& b);

  // The top-level keys, ascending, whose value is an object holding
  // "parent_id" with the value null: the roots of the timing spans.
  std::vector<std::string> root_span_keys() const;

 private:
  friend class MetadataBuilder;
  std::vector<MetadataNode> nodes_;
};

// Builds one value in preorder under an open root object: add a node; an
// Array or Object node stays open, taking the nodes added after it as
// children, until close(). The entries of an object must be added in
// ascending key order, keys distinct.
class MetadataBuilder {
 public:
  MetadataBuilder();
  // A Float that is not finite is stored as Null.
  void add(MetadataNode node);
  void close();
  PyMetadata finish() &&;

 private:
  PyMetadata value_;
  std::vector<std::size_t> open_;
};

}  // namespace tw::old_sample_set
