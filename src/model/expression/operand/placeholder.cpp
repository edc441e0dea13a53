/*
 * Builds placeholder nodes and writes one into a detector term. try_new settles the dimensionality
 * from `ndim`, `shape`, or both, before any node exists, so a node's ndim always matches its shape
 * when a shape is present. add_into_expr pushes the shape's entries, then the scalar fields, as
 * steps and closes them into one Placeholder term.
 */
#include "model/expression/operand/placeholder.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw {

Result<Rc<Placeholder>> Placeholder::try_new(std::string name, std::optional<std::uint64_t> ndim,
                                             std::optional<Shape> shape, std::optional<PyDataType> dtype,
                                             bool jagged, std::optional<std::string> description,
                                             std::optional<std::string> latex) {
  std::uint64_t n = 0;
  if (ndim && shape) {
    // Example: ndim=2 with a three-entry shape fails with "expected 2, but got 3".
    if (*ndim != shape->size())
      return Error::value("The length of the shape must be equal to the number of dimensions: expected " +
                          std::to_string(*ndim) + ", but got " + std::to_string(shape->size()) + ".");
    n = *ndim;
  } else if (ndim) {
    n = *ndim;
  } else if (shape) {
    n = shape->size();
  } else {
    // With neither given, ndim stays 0 and the shape becomes an empty list rather than absent.
    shape.emplace();
  }
  return Rc<Placeholder>::make(std::move(name), n, std::move(shape), dtype, jagged, std::move(description),
                               std::move(latex));
}

}  // namespace tw

namespace tw::ast {

// (placeholder 'name' dtype jagged ndim shape); the shape's nodes come first.
void add_into_expr(const Placeholder& value, TermSteps& steps) {
  if (const auto& shape = value.shape()) {
    for (const auto& entry : *shape) {
      if (entry) {
        steps.visit(*entry);
      } else {
        // An entry left empty still takes a leaf, so the entries keep their axis positions in the
        // list.
        steps.leaf(DetectorTerm::nothing());
      }
    }
    // The list step gathers the entries just pushed, one per axis.
    steps.list(shape->size());
  } else {
    // An absent shape is one nothing leaf in place of the whole list.
    steps.leaf(DetectorTerm::nothing());
  }
  steps.leaf(DetectorTerm::string_lit(intern(value.name())));
  steps.leaf(value.dtype() ? DetectorTerm::data_type(*value.dtype()) : DetectorTerm::nothing());
  steps.leaf(DetectorTerm::boolean(value.jagged()));
  // ndim is written as a double, since number terms take doubles.
  steps.leaf(DetectorTerm::number(static_cast<double>(value.ndim())));
  // The steps were pushed shape first; per the form above, the finished term lists name, dtype,
  // jagged and ndim, with the shape last.
  steps.node_last_first(TermKind::Placeholder);
}

}  // namespace tw::ast
