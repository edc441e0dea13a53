#pragma once
// The dict form of the legacy MeasuringTime, for the classes that embed it.
#include "binding/errors.hpp"
#include "old_sample_set/measuring_time.hpp"

namespace tw::py {

// {"solve": {...}, "system": {...}, "total": float or None}
Result<Ref> measuring_time_dict(const old_sample_set::PyMeasuringTime& value);
// From a dict (the caller has checked that it is one); see the class.
Result<old_sample_set::PyMeasuringTime> measuring_time_from_dict(PyObject* dict);

}  // namespace tw::py
