/*
 * Converts a Python object into the trees a model walk visits, and builds the TypeError for
 * objects it cannot take.
 */
#include "binding/model_object.hpp"

#include "binding/args.hpp"
#include "binding/convert.hpp"

namespace tw::py {

Result<std::optional<ModelTrees>> extract_model_trees(PyObject* object) {
  // attempt turns a failed conversion into an empty optional unless the error is fatal, which
  // TW_TRY then returns; so a non-expression falls through to the condition try.
  std::optional<Expression> expression = TW_TRY(attempt(extract_expression(object)));
  if (expression) return std::optional<ModelTrees>(ModelTrees{std::move(*expression)});
  std::optional<ConditionalExpr> condition = TW_TRY(attempt(extract_condition(object)));
  if (condition) return std::optional<ModelTrees>(ModelTrees{std::move(*condition)});
  return std::optional<ModelTrees>{};
}

Error unsupported_type(const std::string& name) { return Error::type("the type of obj (= " + name + ") is unsupported"); }

Error unsupported_object(PyObject* object) {
  Result<std::string> name = type_dunder_name(object);
  if (!name.ok()) return std::move(name).error();
  return unsupported_type(*name);
}

}  // namespace tw::py
