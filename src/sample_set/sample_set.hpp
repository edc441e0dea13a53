#pragma once
// A sample set: the samples of one or more solver runs, in order, with the
// set's identifier, free-form information about the set and about each run,
// and timing records for the set and for each run.
//
// A set never changes once built; the queries and combinations build new
// sets that share the samples they keep.
#include <string>
#include <utility>
#include <vector>

#include "sample_set/sample.hpp"
#include "sample_set/time.hpp"
#include "util/rc.hpp"

namespace tw {

using RunTimeMap = NameMap<PyMeasuringTime>;

struct PySampleSet final : RcObject {
  PySampleSet(std::vector<SampleRef> data, std::string set_id, InfoMap set_info, InfoMap run_info,
              PyMeasuringTime measuring_time, RunTimeMap run_times)
      : data(std::move(data)),
        set_id(std::move(set_id)),
        set_info(std::move(set_info)),
        run_info(std::move(run_info)),
        measuring_time(measuring_time),
        run_times(std::move(run_times)) {}
  std::vector<SampleRef> data;
  std::string set_id;
  InfoMap set_info;
  InfoMap run_info;  // keyed by run id
  PyMeasuringTime measuring_time;
  RunTimeMap run_times;  // keyed by run id
};
using SampleSetRef = Rc<const PySampleSet>;

// No samples, a fresh set id, empty maps, the default measuring time.
SampleSetRef sample_set_of(std::vector<SampleRef> data);

bool operator==(const PySampleSet& a, const PySampleSet& b);

// `SampleSet(data=[...], set_id="...", set_info={...}, run_info={...},
// measuring_time=..., run_times={...})`; `full` writes each sample's full form.
void append_text(std::string& out, const PySampleSet& set, bool full);

// The members' samples in order; run info of a run id from the last member
// that has it; run times of a run id merged over the members. A fresh set
// id, no set info and the default measuring time.
SampleSetRef concat(const std::vector<SampleSetRef>& family);

// The feasible samples under `epsilon`, with the rest of the set unchanged.
SampleSetRef feasibles(const PySampleSet& set, double epsilon);

// The feasible samples whose objective is within `epsilon` of the lowest
// feasible objective (NaN objectives ignored), in order.
std::vector<SampleRef> lowest(const PySampleSet& set, double epsilon);

// One set per run id, in order of first appearance: that run's samples, a
// fresh set id, the set info, the run's own run info and run times.
std::vector<std::pair<std::string, SampleSetRef>> separate(const PySampleSet& set);

}  // namespace tw
