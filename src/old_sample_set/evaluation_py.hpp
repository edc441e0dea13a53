#pragma once
// The forms of the legacy Evaluation that the classes embedding it reuse.
#include "binding/errors.hpp"
#include "old_sample_set/evaluation.hpp"

namespace tw::py {

// The six fields under their names, as the properties give them.
Result<Ref> evaluation_dict(const old_sample_set::PyEvaluation& evaluation);
// From a dict (the caller has checked that it is one): a missing key is an
// empty field; errors are not prefixed.
Result<old_sample_set::PyEvaluation> evaluation_from_dict(PyObject* dict);
// pandas.DataFrame.from_dict of the evaluation's columns.
Result<Ref> evaluation_pandas(const old_sample_set::PyEvaluation& evaluation);

}  // namespace tw::py
