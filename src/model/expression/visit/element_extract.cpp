#include "model/expression/visit/element_extract.hpp"

#include "model/visit/visitor.hpp"

namespace tw {

namespace {

// A reduction's index is the first node entered after the reduction.
//
// A shared subtree is walked once: entered again, it would record nothing
// new (bound elements only grow, and it is never entered as an index), but
// a model built by doubling shares one subtree along exponentially many
// paths. Elements themselves are always entered, as the reduction's index
// is recognised by position; only their sets are not walked again.
struct ElementExtractor {
  Elements elements;
  bool next_is_index = false;
  SeenNodes entered;

  Step enter(const TreeRef& t) {
    if (t.code() == NodeCode::Element) {
      const Expression* e = &expression_of(t);
      if (next_is_index) {
        elements.bound_elements.insert(e);
      } else if (!elements.bound_elements.contains(e)) {
        elements.free_elements.insert(e);
      }
      next_is_index = false;
      return entered.first_visit(t) ? Step::Into : Step::Over;
    }
    if (!entered.first_visit(t)) return Step::Over;
    if (t.code() == NodeCode::ReductionOp) next_is_index = true;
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
