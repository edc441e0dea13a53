#pragma once
// MeasuringTime: one SolvingTime, one SystemTime and a total of its own,
// never derived from the other two.
#include <string>

#include "old_sample_set/solving_time.hpp"
#include "old_sample_set/system_time.hpp"

namespace tw::old_sample_set {

struct PyMeasuringTime {
  PySolvingTime solve;
  PySystemTime system;
  OptionalTime total;

  friend bool operator==(const PyMeasuringTime&, const PyMeasuringTime&) = default;

  void append_text(std::string& out) const;
  std::string text() const;
  void append_json(std::string& out) const;
  static Result<PyMeasuringTime> read_json(json::Reader& r);
};

}  // namespace tw::old_sample_set
