#pragma once
// The legacy time records: fixed lists of optional times, stored as given
// (no unit, no check, nothing derived). One template serves SolvingTime and
// SystemTime, which differ only in their names; MeasuringTime nests one of
// each beside its own total.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "util/json_reader.hpp"

namespace tw::old_sample_set {

using OptionalTime = std::optional<double>;

// Text of a time in the records' text form: positional, "None" when absent.
void append_time_text(std::string& out, const OptionalTime& value);

// `Names` gives `name` (the class), `json_name` (the record in reader
// messages) and `fields`, the field names in order.
template <class N>
struct TimeRecord {
  using Names = N;
  static constexpr std::size_t kCount = std::size(Names::fields);
  std::array<OptionalTime, kCount> values{};

  // Absent equals absent, present values by IEEE equality.
  friend bool operator==(const TimeRecord&, const TimeRecord&) = default;

  // "SolvingTime(preprocess=1.5, solve=None, postprocess=2)"
  void append_text(std::string& out) const {
    out += Names::name;
    for (std::size_t i = 0; i < kCount; ++i) {
      out += i ? ", " : "(";
      out += Names::fields[i];
      out += '=';
      append_time_text(out, values[i]);
    }
    out += ')';
  }
  std::string text() const {
    std::string out;
    append_text(out);
    return out;
  }

  void append_json(std::string& out) const;
  static Result<TimeRecord> read_json(json::Reader& r);
};

struct SolvingTimeNames {
  static constexpr const char* name = "SolvingTime";
  static constexpr const char* json_name = "struct PySolvingTime";
  static constexpr const char* fields[] = {"preprocess", "solve", "postprocess"};
};

struct SystemTimeNames {
  static constexpr const char* name = "SystemTime";
  static constexpr const char* json_name = "struct PySystemTime";
  static constexpr const char* fields[] = {"post_problem_and_instance_data", "request_queue",
                                           "fetch_problem_and_instance_data", "fetch_result",
                                           "deserialize_solution"};
};

using PySolvingTime = TimeRecord<SolvingTimeNames>;
using PySystemTime = TimeRecord<SystemTimeNames>;

extern template struct TimeRecord<SolvingTimeNames>;
extern template struct TimeRecord<SystemTimeNames>;

}  // namespace tw::old_sample_set
