#pragma once
// The time records to and from Python, for the sample set that holds them.
#include "binding/errors.hpp"
#include "sample_set/time.hpp"

namespace tw::py {

// A new MeasuringTime object.
Result<Ref> to_python(const PyMeasuringTime& time);
// The record of a MeasuringTime object; anything else is the conversion
// TypeError naming the class.
Result<PyMeasuringTime> read_measuring_time(PyObject* object);

// Dictionary forms.
Result<Ref> dict_form_of(const PyMeasuringTime& time);
Result<PyMeasuringTime> read_measuring_time_dict_form(PyObject* object);

}  // namespace tw::py
