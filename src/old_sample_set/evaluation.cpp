/*
 * Holds the legacy Evaluation's behaviour: picking feasible samples from the summed constraint
 * violations, building the str and repr text, and writing and reading JSON. Both text forms go
 * through describe, which shares small append helpers, one for each kind of field. append_json
 * writes the fields in declared order, and read_json sends each field to its reader by its
 * position in a fixed name table. The maps are std::map, so names always come out sorted by name
 * in text and JSON alike.
 */
#include "old_sample_set/evaluation.hpp"

#include <cmath>

#include "model/expression/operand/data_type.hpp"
#include "old_sample_set/text.hpp"
#include "util/float_text.hpp"
#include "util/json_writer.hpp"

namespace tw::old_sample_set {

Result<std::vector<std::size_t>> PyEvaluation::feasible_positions(double rtol, double atol) const {
  // An empty map has no sample count to work from, so it is an error rather than an empty result.
  if (constraint_violations.empty()) return Error::value("constraint violation is empty");
  // The list under the first name in sorted order sets the sample count: two lists of length 3
  // give columns 3.
  const std::size_t columns = constraint_violations.begin()->second.size();
  std::size_t total = 0;
  bool uneven = false;
  for (const auto& [name, values] : constraint_violations) {
    total += values.size();
    uneven = uneven || values.size() != columns;
  }
  // Read as one matrix of a row per name: too few values cannot fill it,
  // and lists of other lengths would put values under the wrong samples
  // even when the total happens to fit.
  const std::size_t cells = constraint_violations.size() * columns;
  // Example: with first list length 2, lengths 2 and 1 give total 3 < 4 (out of bounds); lengths 2
  // and 3 give 5 > 4 (incompatible); lengths 2, 1 and 3 give total 6 == 6 but are uneven, so also
  // incompatible.
  if (total < cells) return Error::value("ShapeError/OutOfBounds: out of bounds indexing");
  if (total > cells || uneven) return Error::value("ShapeError/IncompatibleShape: incompatible shapes");
  // The sum for each sample adds one value per name, in the map's name order.
  std::vector<double> sums(columns, 0.0);
  for (const auto& [name, values] : constraint_violations)
    for (std::size_t j = 0; j < columns; ++j) sums[j] += values[j];
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < columns; ++j) {
    double v = sums[j];
    // Since |0 - v| is |v|, this holds when |v| * (1 - rtol) <= atol. With rtol 1e-5 and atol
    // 1e-8, sums 0 and 1e-9 pass and 0.5 fails. A NaN sum always fails, because the comparison is
    // false.
    if (std::fabs(v) * rtol + atol >= std::fabs(0.0 - v)) out.push_back(j);
  }
  return out;
}

namespace {

// Writes {"a": ..., "b": ...} in map order, with names through debug_quoted. The callback appends
// each entry's text to the same string, and an empty map gives {}.
template <class Map, class Value>
void append_map(std::string& out, const Map& map, Value&& value) {
  out += '{';
  bool first = true;
  for (const auto& [name, entry] : map) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(name);
    out += ": ";
    value(entry);
  }
  out += '}';
}

void append_floats(std::string& out, const FloatList& values) {
  append_list(out, values, [&](double v) { append_sample_float_text(out, v); });
}
void append_named_floats(std::string& out, const NamedFloats& map) {
  append_map(out, map, [&](const FloatList& values) { append_floats(out, values); });
}
// Forall rows become nested lists of decimal integers, one inner list per row.
void append_rows(std::string& out, const std::vector<ForallRow>& rows) {
  append_list(out, rows, [&](const ForallRow& row) {
    append_list(out, row, [&](std::uint64_t i) { out += std::to_string(i); });
  });
}

}  // namespace

std::string PyEvaluation::text() const { return describe(false); }
std::string PyEvaluation::repr() const { return describe(true); }

// Field order is fixed, and penalty comes last whether or not the two forall fields are shown.
std::string PyEvaluation::describe(bool all_fields) const {
  std::string out = "Evaluation(energy=";
  append_floats(out, energy);
  out += ", objective=";
  append_floats(out, objective);
  out += ", constraint_violations=";
  append_named_floats(out, constraint_violations);
  if (all_fields) {
    out += ", constraint_forall=";
    append_map(out, constraint_forall, [&](const std::vector<ForallRow>& rows) { append_rows(out, rows); });
    out += ", constraint_values=";
    append_list(out, constraint_values, [&](const NamedFloats& map) { append_named_floats(out, map); });
  }
  out += ", penalty=";
  append_named_floats(out, penalty);
  out += ')';
  return out;
}

namespace {

void json_floats(std::string& out, const FloatList& values) {
  json::append_array(out, values, [](std::string& o, double v) { json::append_f64(o, v); });
}
// Named lists become a JSON object of name to float array.
void json_named_floats(std::string& out, const NamedFloats& map) { json::append_map(out, map, json_floats); }
void json_rows(std::string& out, const std::vector<ForallRow>& rows) {
  json::append_array(out, rows, [](std::string& o, const ForallRow& row) {
    json::append_array(o, row, [](std::string& o2, std::uint64_t v) { json::append_u64(o2, v); });
  });
}

// An object from names to values read by `read_value` into the map.
template <class T, class ReadValue>
Status read_named(json::Reader& r, std::map<std::string, T>& out, ReadValue&& read_value) {
  // Each name gets a freshly value-initialized T, so readers that append start from an empty
  // value. A name that repeats overwrites its earlier value through insert_or_assign.
  return json::read_map(r, [&](std::string name) -> Status {
    T value{};
    if (Status s = read_value(value); !s.ok()) return s;
    out.insert_or_assign(std::move(name), std::move(value));
    return ok_status();
  });
}

Status read_named_floats(json::Reader& r, NamedFloats& out) {
  return read_named(r, out, [&](FloatList& values) { return json::read_f64_array(r, values); });
}

}  // namespace

void PyEvaluation::append_json(std::string& out) const {
  // The keys follow declared order, the same order as the fields table that read_json accepts.
  json::append_key(out += '{', "energy", true);
  json_floats(out, energy);
  json::append_key(out, "objective", false);
  json_floats(out, objective);
  json::append_key(out, "constraint_violations", false);
  json_named_floats(out, constraint_violations);
  json::append_key(out, "constraint_forall", false);
  json::append_map(out, constraint_forall, json_rows);
  json::append_key(out, "constraint_values", false);
  // constraint_values is written as an array with one object per sample.
  json::append_array(out, constraint_values, json_named_floats);
  json::append_key(out, "penalty", false);
  json_named_floats(out, penalty);
  out += '}';
}

// The index passed to the callback is the position in fields, so the switch cases must follow the
// order of that array.
Result<PyEvaluation> PyEvaluation::read_json(json::Reader& r) {
  static const char* const fields[] = {"energy",           "objective",         "constraint_violations",
                                       "constraint_forall", "constraint_values", "penalty"};
  static const json::StructForm form{"struct PyEvaluation", fields, 6, 0b111111};
  PyEvaluation out;
  Status s = json::read_struct(r, form, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return json::read_f64_array(r, out.energy);
      case 1: return json::read_f64_array(r, out.objective);
      case 2: return read_named_floats(r, out.constraint_violations);
      case 3:
        // Each forall row is read as its own u64 array and appended to the rows of that name.
        return read_named(r, out.constraint_forall, [&](std::vector<ForallRow>& rows) {
          return json::read_array(r, "a sequence", [&]() -> Status {
            rows.emplace_back();
            return json::read_u64_array(r, rows.back());
          });
        });
      case 4:
        return json::read_array(r, "a sequence", [&]() -> Status {
          out.constraint_values.emplace_back();
          return read_named_floats(r, out.constraint_values.back());
        });
      // Only index 5, penalty, reaches the default case.
      default: return read_named_floats(r, out.penalty);
    }
  });
  // On failure the partly filled record is dropped, and only the error goes back.
  if (!s.ok()) return std::move(s).error();
  return out;
}

}  // namespace tw::old_sample_set
