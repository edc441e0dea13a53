#pragma once
// The forms of the legacy Record that the classes embedding it reuse.
#include "binding/errors.hpp"
#include "old_sample_set/record/record.hpp"

namespace tw::py {

// {"solution": {...}, "num_occurrences": [...]}
Result<Ref> record_dict(const old_sample_set::PyRecord& record);
// From a dict (the caller has checked that it is one): a missing key gives
// an empty sparse solution or an empty list; errors are not prefixed.
Result<old_sample_set::PyRecord> record_from_dict(PyObject* dict);
// The same, the solution read by read_solution_or_lists: for dicts decoded
// from JSON, where dense arrays have become nested lists.
Result<old_sample_set::PyRecord> record_from_json_dict(PyObject* dict);
// pandas.DataFrame.from_dict of the columns solution[<name>]... and
// num_occurrences.
Result<Ref> record_pandas(const old_sample_set::PyRecord& record);

// pandas.DataFrame.from_dict(columns), pandas imported at the call.
Result<Ref> data_frame_from_dict(PyObject* columns);

}  // namespace tw::py
