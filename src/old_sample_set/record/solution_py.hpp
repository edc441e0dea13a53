#pragma once
// Legacy solutions to and from Python: dicts of NumPy arrays (dense) or of
// (indices, values, shape) tuples (sparse).
#include "binding/errors.hpp"
#include "old_sample_set/record/solution.hpp"

namespace tw::py {

// Sparse is tried first, then dense; when neither reads the whole dict the
// result is the fixed TypeError, the reasons of both dropped.
Result<old_sample_set::SolutionMap> read_solution(PyObject* object);
// The same with a third reading after those two: dense, every sample a
// rectangular nested list of numbers with at least one axis (the shape
// that decoded JSON gives a dense array).
Result<old_sample_set::SolutionMap> read_solution_or_lists(PyObject* object);
// A new dict of new lists: float64 arrays, or tuples of (tuple of lists of
// ints, list of floats, tuple of ints).
Result<Ref> solution_dict(const old_sample_set::SolutionMap& solution);
// One name's samples as such a list.
Result<Ref> sample_list(const std::vector<old_sample_set::COOFormat>& entries);
Result<Ref> sample_list(const std::vector<old_sample_set::ArrayFormat>& entries);

}  // namespace tw::py
