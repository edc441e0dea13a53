#include "extract_nodes/extract_nodes.hpp"

namespace tw {

namespace {

struct NodeExtractor {
  const NodeClassSet& classes;
  std::vector<const TreeRef*> found;

  Step enter(const TreeRef& node) {
    if (classes.contains(node)) found.push_back(&node);
    return Step::Into;
  }
};

}  // namespace

std::vector<const TreeRef*> find_nodes(const ModelObject& object, const NodeClassSet& classes) {
  NodeExtractor extractor{classes, {}};
  // Nothing requested, nothing found: the walk would only cost time.
  if (!classes.empty()) walk_object(object, extractor);
  return std::move(extractor.found);
}

}  // namespace tw
