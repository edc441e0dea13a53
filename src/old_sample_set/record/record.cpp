/*
 * Implements PyRecord's dense and sparse conversions, its text and its JSON by handing the
 * solution to SolutionMap and handling num_occurrences here.
 */
#include "old_sample_set/record/record.hpp"

#include "old_sample_set/text.hpp"
#include "util/json_writer.hpp"

namespace tw::old_sample_set {

Result<PyRecord> PyRecord::try_to_dense() const {
  Result<SolutionMap> dense = solution.try_to_dense();
  if (!dense.ok()) return std::move(dense).error();
  // The counts are copied unchanged; a failure in the solution's conversion is returned unchanged.
  return PyRecord{std::move(dense).value(), num_occurrences};
}

PyRecord PyRecord::to_sparse() const { return PyRecord{solution.to_sparse(), num_occurrences}; }

std::string PyRecord::text() const {
  std::string out = "Record(solution=";
  solution.append_text(out);
  out += ", num_occurrences=";
  append_list(out, num_occurrences, [&](std::uint64_t n) { out += std::to_string(n); });
  out += ')';
  return out;
}

void PyRecord::append_json(std::string& out) const {
  json::append_key(out += '{', "solution", true);
  solution.append_json(out);
  json::append_key(out, "num_occurrences", false);
  json::append_array(out, num_occurrences, [](std::string& o, std::uint64_t v) { json::append_u64(o, v); });
  out += '}';
}

Result<PyRecord> PyRecord::read_json(json::Reader& r) {
  static const char* const fields[] = {"solution", "num_occurrences"};
  static const json::StructForm form{"struct PyRecord", fields, 2, 0b11};
  PyRecord out;
  // The callback gets the position of the matched field in `fields`; any position other than 0
  // means num_occurrences.
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    if (i == 0) {
      Result<SolutionMap> solution = SolutionMap::read_json(r);
      if (!solution.ok()) return std::move(solution).error();
      out.solution = std::move(solution).value();
      return ok_status();
    }
    // The list is cleared first, so when the key appears twice the later list replaces the earlier
    // one.
    out.num_occurrences.clear();
    return json::read_u64_array(r, out.num_occurrences);
  });
  if (!s.ok()) return std::move(s).error();
  return out;
}

}  // namespace tw::old_sample_set
