/*
 * Holds the out-of-line JSON and text code of the time records, compiled once here for SolvingTime
 * and SystemTime, while the header's extern template declarations keep other files from compiling
 * their own copies. JSON output lists every field in field order, and reading stores each value by
 * its field index.
 */
#include "old_sample_set/time_record.hpp"

#include "util/float_text.hpp"
#include "util/json_writer.hpp"

namespace tw::old_sample_set {

void append_time_text(std::string& out, const OptionalTime& value) {
  if (value) {
    append_float_text(out, *value);
  } else {
    out += "None";
  }
}

template <class Names>
void TimeRecord<Names>::append_json(std::string& out) const {
  out += '{';
  for (std::size_t i = 0; i < kCount; ++i) {
    json::append_key(out, Names::fields[i], i == 0);
    json::append_optional_f64(out, values[i]);
  }
  out += '}';
}

template <class Names>
Result<TimeRecord<Names>> TimeRecord<Names>::read_json(json::Reader& r) {
  static const json::StructForm form{Names::json_name, Names::fields, kCount, 0};
  TimeRecord out;
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    Result<OptionalTime> v = r.read_optional_f64();
    if (!v.ok()) return std::move(v).error();
    // Any field the callback is not called for stays absent, because `out` starts with every value
    // empty.
    out.values[i] = *v;
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return out;
}

template struct TimeRecord<SolvingTimeNames>;
template struct TimeRecord<SystemTimeNames>;

}  // namespace tw::old_sample_set
