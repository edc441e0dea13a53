#pragma once
// The model objects that the walking utilities (extract_nodes,
// extract_variables) take, as the trees a walk over them visits in order.
#include <optional>
#include <string>

#include "binding/errors.hpp"
#include "model/visit/model_tree.hpp"

namespace tw::py {

// Tries, in this order: an expression (numbers included), a condition.
// Empty when no attempt succeeds; the failures of the attempts are
// discarded, except those that must reach the user.
Result<std::optional<ModelTrees>> extract_model_trees(PyObject* object);

// TypeError "the type of obj (= <name>) is unsupported".
Error unsupported_type(const std::string& name);
// That error for the object's type; the error of reading its name instead
// when the name cannot be read.
Error unsupported_object(PyObject* object);

}  // namespace tw::py
