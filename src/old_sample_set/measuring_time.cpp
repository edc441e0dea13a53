/*
 * Writes the legacy time record as text and as JSON and reads it back from JSON. Text and JSON
 * both nest the solve and system records by calling their own append functions, then add the
 * total, which may have no value. read_json sends each field by its index, and the two nested
 * records go to their own readers.
 */
#include "old_sample_set/measuring_time.hpp"

#include "util/json_writer.hpp"

namespace tw::old_sample_set {

void PyMeasuringTime::append_text(std::string& out) const {
  out += "MeasuringTime(solve=";
  solve.append_text(out);
  out += ", system=";
  system.append_text(out);
  out += ", total=";
  append_time_text(out, total);
  out += ')';
}

std::string PyMeasuringTime::text() const {
  std::string out;
  append_text(out);
  return out;
}

void PyMeasuringTime::append_json(std::string& out) const {
  // The keys follow the order solve, system, total, the order read_json's table gives.
  json::append_key(out += '{', "solve", true);
  solve.append_json(out);
  json::append_key(out, "system", false);
  system.append_json(out);
  json::append_key(out, "total", false);
  json::append_optional_f64(out, total);
  out += '}';
}

Result<PyMeasuringTime> PyMeasuringTime::read_json(json::Reader& r) {
  static const char* const fields[] = {"solve", "system", "total"};
  // The nested records must be named; the total may be left out.
  static const json::StructForm form{"struct PyMeasuringTime", fields, 3, 0b011};
  PyMeasuringTime out;
  // i follows the fields array, so any index other than 0 and 1 is the total.
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    if (i == 0) {
      Result<PySolvingTime> v = PySolvingTime::read_json(r);
      if (!v.ok()) return std::move(v).error();
      out.solve = *v;
    } else if (i == 1) {
      Result<PySystemTime> v = PySystemTime::read_json(r);
      if (!v.ok()) return std::move(v).error();
      out.system = *v;
    } else {
      Result<OptionalTime> v = r.read_optional_f64();
      if (!v.ok()) return std::move(v).error();
      out.total = *v;
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return out;
}

}  // namespace tw::old_sample_set
