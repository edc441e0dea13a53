#pragma once
// Random instance data for a schema: every placeholder drawn in dependency
// order from one generator, the lengths its shape fixes evaluated on the
// data drawn before it, the free ones and every element drawn from its
// hint's ranges.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "generation/range.hpp"
#include "interpreter/interpreter.hpp"
#include "schema/problem_schema.hpp"

namespace tw {

struct InstanceDataHint {
  // Lengths of free axes and of jagged sub-lists.
  PySizeRange size{SizeBound::included(1), SizeBound::included(5)};
  // Element values.
  PyValueRange value{ValueBound::included(-1.0), ValueBound::included(1.0)};
};

// By placeholder name; names that are not in the schema are never read.
using HintMap = std::map<std::string, InstanceDataHint>;

// The length an evaluated shape entry gives: a whole number in the unsigned
// 64-bit range, else the ModelingError "Expected an integer, but got 2.5".
Result<std::uint64_t> f64_to_usize(double x);

// One value: a scalar for no axes, else a dense or a jagged array; an
// absent entry of `dims` is drawn from the hint's size range. Jagged data
// is drawn depth first, each list's length just before its children.
Result<InstanceDataValue> generate_value(Xoshiro256StarStar& rng, PyDataType dtype,
                                         const std::vector<std::optional<std::uint64_t>>& dims, bool jagged,
                                         const InstanceDataHint& hint);

// A value for every schema entry. Failures, in the order they are met:
// an array without a shape (ValueError), a cyclic shape dependency
// (ModelingError), then, in generation order, a shape that does not
// evaluate (InterpreterError) or is not a length (ModelingError), and a
// draw from an empty range.
Result<InstanceDataMap> generate_random_data(const InstanceDataSchema& schema, std::optional<std::uint64_t> seed,
                                             const InstanceDataHint& default_hint, HintMap options);

// The schema of the problem, then its data, ordered by name.
Result<std::map<std::string, InstanceDataValue>> generate_random_dataset(const PyProblem& problem,
                                                                          const InstanceDataHint& default_hint,
                                                                          HintMap options,
                                                                          std::optional<std::uint64_t> seed);

}  // namespace tw
