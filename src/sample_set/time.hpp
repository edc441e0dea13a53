#pragma once
// How long the stages of a solver run took: six solver-side durations that
// are always present, five service-side ones that may each be absent
// (absent is not zero), and a record holding one of each. Small plain
// values, copied freely. No unit: the records hold the numbers given.
#include <array>
#include <optional>
#include <string>

namespace tw {

inline constexpr std::array<const char*, 6> kSolvingTimeFields = {
    "compiling_time", "transpiling_time", "preprocess_time", "solving_time", "decoding_time", "postprocess_time"};
inline constexpr std::array<const char*, 5> kSystemTimeFields = {
    "posting_time", "request_queuing_time", "fetching_problem_time", "fetching_result_time", "deserialize_time"};

struct PySolvingTime {
  std::array<double, 6> fields{};  // in kSolvingTimeFields order
};

struct PySystemTime {
  std::array<std::optional<double>, 5> fields{};  // in kSystemTimeFields order
};

struct PyMeasuringTime {
  PySolvingTime solving_time;
  PySystemTime system_time;
};

// Left-to-right sums; a MeasuringTime adds the present system times after
// the six solving times.
double total(const PySolvingTime& time);
double total(const PyMeasuringTime& time);

// Floats equal under IEEE comparison; an absent system time equals only an
// absent one.
bool operator==(const PySolvingTime& a, const PySolvingTime& b);
bool operator==(const PySystemTime& a, const PySystemTime& b);
bool operator==(const PyMeasuringTime& a, const PyMeasuringTime& b);

// Two records of one run: solving times added field by field; system times
// added when both are present, kept when one is, absent when neither is.
PyMeasuringTime merge(const PyMeasuringTime& a, const PyMeasuringTime& b);

// `SolvingTime(compiling_time=0, ...)`, `SystemTime(posting_time=None, ...)`,
// `MeasuringTime(solving_time=..., system_time=...)`.
void append_text(std::string& out, const PySolvingTime& time);
void append_text(std::string& out, const PySystemTime& time);
void append_text(std::string& out, const PyMeasuringTime& time);

}  // namespace tw
