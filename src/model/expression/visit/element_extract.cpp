#include "model/expression/visit/element_extract.hpp"

#include "model/visit/visitor.hpp"

namespace tw {

namespace {

// A reduction's index is the first node entered after the reduction.
struct ElementExtractor {
  Elements elements;
  bool next_is_index = false;

  Step enter(const TreeRef& t) {
    if (t.code() == NodeCode::ReductionOp) {
      next_is_index = true;
    } else if (t.code() == NodeCode::Element) {
      const Expression* e = &expression_of(t);
      if (next_is_index) {
        elements.bound_elements.insert(e);
      } else if (!elements.bound_elements.contains(e)) {
        elements.free_elements.insert(e);
      }
      next_is_index = false;
    }
    return Step::Into;
  }
};

template <class Root>
Elements extract(const Root& root) {
  ElementExtractor extractor;
  walk(root, extractor);
  return std::move(extractor.elements);
}

}  // namespace

Elements extract_elements(const Expression& expression) { return extract(expression); }
Elements extract_elements_conditional_expr(const ConditionalExpr& condition) { return extract(condition); }

}  // namespace tw
