#include "extract_variables/extract_variables.hpp"

#include <unordered_set>

namespace tw {

namespace {

struct VariableExtractor {
  std::unordered_set<Expression, ExpressionHash> seen;
  std::vector<Expression> found;
  SeenNodes entered;

  // A node met again holds nothing new: every variable below it was found
  // the first time, and first-seen order is kept.
  Step enter(const TreeRef& node) {
    if (!entered.first_visit(node)) return Step::Over;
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
