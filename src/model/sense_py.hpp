#pragma once
// The Python sense objects that problems and constraints hand out and take.
#include "binding/errors.hpp"
#include "model/sense.hpp"

namespace tw::py {

// A new object holding the value: equal to the class attribute of that
// value, not the same object.
Result<Ref> to_python(ProblemSense sense);
Result<Ref> to_python(ConstraintSense sense);

// The value of a ProblemSense object; anything else, an integer included,
// is the conversion TypeError.
Result<ProblemSense> read_problem_sense(PyObject* object);

}  // namespace tw::py
