#include "model/expression/operand/placeholder.hpp"

namespace tw {

Result<Rc<Placeholder>> Placeholder::try_new(std::string name, std::optional<std::uint64_t> ndim,
                                             std::optional<Shape> shape, std::optional<PyDataType> dtype,
                                             bool jagged, std::optional<std::string> description,
                                             std::optional<std::string> latex) {
  std::uint64_t n = 0;
  if (ndim && shape) {
    if (*ndim != shape->size())
      return Error::value("The length of the shape must be equal to the number of dimensions: expected " +
                          std::to_string(*ndim) + ", but got " + std::to_string(shape->size()) + ".");
    n = *ndim;
  } else if (ndim) {
    n = *ndim;
  } else if (shape) {
    n = shape->size();
  } else {
    shape.emplace();
  }
  return Rc<Placeholder>::make(std::move(name), n, std::move(shape), dtype, jagged, std::move(description),
                               std::move(latex));
}

}  // namespace tw
