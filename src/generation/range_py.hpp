#pragma once
// Size and value ranges between Python objects and PySizeRange /
// PyValueRange. The Python form is {"start": B, "end": B}, each bound B the
// string "Unbounded" or a one-entry dict {"Included": x} / {"Excluded": x},
// x an int for sizes and a float for values.
#include <string>

#include "binding/errors.hpp"
#include "generation/range.hpp"

namespace tw::py {

// The forms in order: a size n ([n, n]); an object with `start`, `stop`
// and `step` sizes (step 1, else ValueError); a 2-tuple of sizes or None
// ([a, b)); a 2-tuple of bound dicts; a dict in the Python form, whose
// reading errors end the conversion as RuntimeError. Anything else is a
// TypeError. A reversed interval is the ValueError "Invalid range: ...".
Result<PySizeRange> read_size_range(PyObject* object);
// The same forms over floats, with any number ([x, x]) after the size;
// every failure other than the step and reversal ValueErrors is a
// TypeError.
Result<PyValueRange> read_value_range(PyObject* object);

// "<class 'list'>": the repr of the object's type, as messages name it.
Result<std::string> type_repr(PyObject* object);

Result<Ref> to_python(const PySizeRange& range);
Result<Ref> to_python(const PyValueRange& range);

}  // namespace tw::py
