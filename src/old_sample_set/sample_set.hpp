#pragma once
// The legacy SampleSet: one solver run's Record, Evaluation, MeasuringTime
// and metadata, held by value. Nothing ties the members together; entry k of
// every per-sample list describes sample k by convention, and each operation
// says what it makes of lists that disagree.
#include <cstddef>
#include <span>
#include <vector>

#include "error/error.hpp"
#include "old_sample_set/evaluation.hpp"
#include "old_sample_set/measuring_time.hpp"
#include "old_sample_set/metadata.hpp"
#include "old_sample_set/record/record.hpp"

namespace tw::old_sample_set {

struct PySampleSet {
  PyRecord record;
  PyEvaluation evaluation;
  PyMeasuringTime measuring_time;
  PyMetadata metadata;

  // Member by member in declared order.
  friend bool operator==(const PySampleSet&, const PySampleSet&) = default;

  // The longest per-sample list of the record and the evaluation: lists
  // left empty (not recorded) do not lower the count.
  std::size_t sample_count() const;

  // The record converted to dense; the other members copied.
  Result<PySampleSet> to_dense() const;
  // The samples at `positions`, in their order, every list by the rule of
  // `pick` (select.hpp); names, constraint_forall, the measuring time and
  // the metadata are kept.
  Result<PySampleSet> get_by_slice(std::span<const std::size_t> positions) const;
  // Without constraint names every sample is feasible (feasible gives the
  // whole set, infeasible none); otherwise both rest on the evaluation's
  // feasibility test and split the samples between them.
  Result<PySampleSet> feasible(double rtol, double atol) const;
  Result<PySampleSet> infeasible(double rtol, double atol) const;
  // The feasible samples whose objective is the least one (NaN never is),
  // ties all kept.
  Result<PySampleSet> lowest(double rtol, double atol) const;

  // Appends `other`'s samples to this set, whose record is sparse. A name
  // only one side has is filled on the other side with empty entries, so
  // that every list stays aligned with the samples: sparse solutions with no
  // values in the shape of the name's first entry, and violations of 0.
  // constraint_forall becomes `other`'s; the measuring time and metadata
  // stay. Fails, changing nothing, when `other`'s record is dense.
  Status try_extend(const PySampleSet& other);
};

// The sets one after another in a new sparse set with no times and no
// metadata; a single set is returned as it is.
Result<PySampleSet> concatenate(std::vector<PySampleSet> sets);

}  // namespace tw::old_sample_set
