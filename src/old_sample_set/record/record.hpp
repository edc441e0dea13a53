#pragma once
// The legacy Record: the solution of every sample and how often each sample
// was observed. Position i of every solution list and of num_occurrences
// describe sample i by convention; nothing checks it.
#include <cstdint>
#include <string>
#include <vector>

#include "old_sample_set/record/solution.hpp"

namespace tw::old_sample_set {

struct PyRecord {
  SolutionMap solution;
  std::vector<std::uint64_t> num_occurrences;

  friend bool operator==(const PyRecord&, const PyRecord&) = default;

  Result<PyRecord> try_to_dense() const;
  PyRecord to_sparse() const;

  // "Record(solution={...}, num_occurrences=[1, 2])"
  std::string text() const;
  void append_json(std::string& out) const;
  static Result<PyRecord> read_json(json::Reader& r);
};

}  // namespace tw::old_sample_set
