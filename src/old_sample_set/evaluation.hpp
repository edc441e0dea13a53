#pragma once
// The legacy Evaluation: what evaluating a model gave for every sample.
// Nothing ties the six fields together (lengths and names may disagree);
// each operation says what it makes of inconsistent data.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "util/json_reader.hpp"

namespace tw::old_sample_set {

using FloatList = std::vector<double>;
using NamedFloats = std::map<std::string, FloatList>;
using ForallRow = std::vector<std::uint64_t>;
using NamedRows = std::map<std::string, std::vector<ForallRow>>;

struct PyEvaluation {
  FloatList energy;
  FloatList objective;
  NamedFloats constraint_violations;  // name, then sample
  NamedRows constraint_forall;        // name, then forall row; one table for all samples
  std::vector<NamedFloats> constraint_values;  // sample, then name, then row
  NamedFloats penalty;                // name, then sample

  // Field by field in declared order; floats by IEEE equality.
  friend bool operator==(const PyEvaluation&, const PyEvaluation&) = default;

  // The samples whose violations, summed over the names in name order,
  // pass |v| * rtol + atol >= |0 - v|. The violation lists must all have
  // the length of the first.
  Result<std::vector<std::size_t>> feasible_positions(double rtol, double atol) const;

  // str shows energy, objective, constraint_violations and penalty; repr
  // all six fields.
  std::string text() const;
  std::string repr() const;
  std::string describe(bool all_fields) const;
  void append_json(std::string& out) const;
  static Result<PyEvaluation> read_json(json::Reader& r);
};

}  // namespace tw::old_sample_set
