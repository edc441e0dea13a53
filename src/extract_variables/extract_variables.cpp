#include "extract_variables/extract_variables.hpp"

#include <unordered_set>

namespace tw {

namespace {

struct VariableExtractor {
  std::unordered_set<Expression, ExpressionHash> seen;
  std::vector<Expression> found;

  Step enter(const TreeRef& node) {
    switch (node.code()) {
      case NodeCode::Placeholder:
      case NodeCode::Element:
      case NodeCode::DecisionVar:
      case NodeCode::ArrayLength: {
        const Expression& variable = expression_of(node);
        if (seen.insert(variable).second) found.push_back(variable);
        break;
      }
      default: break;
    }
    return Step::Into;
  }
};

}  // namespace

std::vector<Expression> extract_variables(const ModelObject& object) {
  VariableExtractor extractor;
  walk_object(object, extractor);
  return std::move(extractor.found);
}

}  // namespace tw
