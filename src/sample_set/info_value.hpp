#pragma once
// Free-form information values (the info maps of samples and sample sets):
// null, text, integer, float, list or text-keyed map, nested to any depth.
//
// A value is one flat vector of nodes in preorder, each container followed
// by its children, so that nesting a million levels deep costs no native
// stack: building, comparing, printing and releasing are loops.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

enum class InfoKind : std::uint8_t { Null, String, Int, Float, List, Map };

struct InfoNode {
  InfoKind kind = InfoKind::Null;
  std::int64_t int_value = 0;
  double float_value = 0.0;
  std::string text;           // String: the text
  std::string key;            // the entry's key when the parent is a Map
  std::size_t children = 0;   // List, Map: direct children
  std::size_t extent = 1;     // nodes of this subtree, itself included
};

class InfoValue {
 public:
  const std::vector<InfoNode>& nodes() const noexcept { return nodes_; }

  // Same variant and equal contents: IEEE floats (NaN unequal to itself),
  // lists item by item, maps by key whatever their order; Int 1 is not
  // Float 1.0.
  friend bool operator==(const InfoValue& a, const InfoValue& b);

  // null, "text", 3, 2.5, [1, 2], {"k": 1}; map entries in stored order.
  void append_text(std::string& out) const;

 private:
  friend class InfoValueBuilder;
  std::vector<InfoNode> nodes_;
};

// Builds one value in preorder: add a node; a List or Map node stays open,
// taking the nodes added after it as children, until close().
class InfoValueBuilder {
 public:
  void add(InfoNode node);
  void close();
  std::size_t open_containers() const noexcept { return open_.size(); }
  InfoValue finish() &&;

 private:
  InfoValue value_;
  std::vector<std::size_t> open_;
};

}  // namespace tw
