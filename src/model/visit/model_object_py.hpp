#pragma once
// Model objects from Python, as the walking utilities (extract_nodes,
// extract_variables) take them.
#include <optional>
#include <string>

#include "binding/errors.hpp"
#include "model/visit/model_object.hpp"

namespace tw::py {

// The model object, trying in this order: an expression (numbers
// included), a condition, a Problem, a Constraint, a CustomPenaltyTerm, a
// forall list (one entry or a sequence of entries; not None). Empty when
// no attempt succeeds; the failures of the attempts are discarded, except
// those that must reach the user. A Problem, Constraint or
// CustomPenaltyTerm is the value the object holds, borrowed: no Python code
// may run while it is in use.
Result<std::optional<ModelObject>> extract_model_object(PyObject* object);

// TypeError "the type of obj (= <name>) is unsupported".
Error unsupported_type(const std::string& name);
// That error for the object's type; the error of reading its name instead
// when the name cannot be read.
Error unsupported_object(PyObject* object);

}  // namespace tw::py
