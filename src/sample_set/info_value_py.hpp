#pragma once
// Info values to and from Python: the direct conversion of constructor
// arguments, the Python value handed back, and the dictionary form.
#include "binding/errors.hpp"
#include "sample_set/sample.hpp"

namespace tw::py {

// None, str, int (64-bit, bool, __index__), float, any sequence but str, a
// dict with str keys, tried in that order; a failure anywhere is the
// TypeError "Unsupported type: <name>" naming the outermost value's type.
Result<InfoValue> read_info_value(PyObject* object);
// The dictionary form: None, str, int, float, list or tuple, dict with str
// keys; a bool or a non-text key anywhere refuses the whole value.
Result<InfoValue> read_info_value_dict_form(PyObject* object);
// None, str, int, float, list or dict, nested as stored; also the
// dictionary form.
Result<Ref> to_python(const InfoValue& value);

// A constructor's info dict argument: a dict with str keys.
Result<InfoMap> read_info_map(PyObject* object);
// A dictionary form's info map.
Result<InfoMap> read_info_map_dict_form(PyObject* object);
Result<Ref> to_python(const InfoMap& map);

}  // namespace tw::py
