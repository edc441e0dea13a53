#pragma once
// A legacy sample set in the current classes: one sample per entry of the
// legacy objective, with its variable values, objective, constraint
// violations and penalties.
#include "old_sample_set/sample_set.hpp"
#include "sample_set/sample_set.hpp"

namespace tw {

// `set_info` is the legacy metadata as read by the caller. Every run id and
// the set id are fresh version-4 UUIDs; energy and the legacy times are not
// carried over. Sample i reads entry i of num_occurrences, of
// constraint_values and of every violation and penalty list, the forall rows
// and values of every constraint name, and position j of every axis list
// for sparse value j: input lacking any of them is the ValueError naming
// what is missing, and no set is made.
Result<SampleSetRef> from_old_sample_set(const old_sample_set::PySampleSet& old, InfoMap set_info);

}  // namespace tw
