#pragma once
// Variable values and samples to and from Python, for the sample set that
// holds them.
#include <optional>

#include "binding/errors.hpp"
#include "sample_set/sample.hpp"

namespace tw::py {

// A dense-array argument: a NumPy float64 array or a list, held until
// into_dense_values reads it.
struct ArrayUnion {
  Ref object;
};
Result<ArrayUnion> read_array_union(PyObject* object);

// The sample that dense arrays make: each array's non-zero elements, the
// variable's kind from `var_types` (CONTINUOUS when absent), the empty
// evaluation.
Result<SampleRef> sample_from_dense(const NameMap<ArrayUnion>& arrays, std::uint64_t num_occurrences,
                                    const NameMap<VarType>* var_types, std::string run_id, InfoMap run_info);

// A new Sample object sharing the record.
Result<Ref> to_python(const SampleRef& sample);
// The record of a Sample object; anything else is the conversion TypeError.
Result<SampleRef> read_sample(PyObject* object);

Result<Ref> dict_form_of(const PySample& sample);
Result<SampleRef> read_sample_dict_form(PyObject* object);

}  // namespace tw::py
