#pragma once
// The schema of the instance data a problem needs: one entry per
// placeholder name the problem uses, saying whether it is a scalar, a dense
// array or a jagged array, its element type, its number of axes and, where
// the model fixes them, the expressions of its axis lengths.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/data_type.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/problem.hpp"

namespace tw {

// One entry per axis: the length's expression (a dim_expr), or empty where
// the model leaves the length to the data.
using SchemaShape = std::vector<std::optional<Expression>>;

struct ArraySpec {
  PyDataType element = PyDataType::Float;
  std::uint64_t dim = 0;
  // Absent for a placeholder declared with `ndim` only.
  std::optional<SchemaShape> shape;
};

struct PlaceholderType {
  enum class Form : std::uint8_t { Array, JaggedArray, Scalar };
  Form form = Form::Scalar;
  // For a scalar only `spec.element` counts.
  ArraySpec spec;

  // A placeholder's type; its shape entries pass dim_expr in axis order.
  static Result<PlaceholderType> of(const Placeholder& placeholder);
};

// Ordered by the bytes of the names ("B" before "a").
using InstanceDataSchema = std::map<std::string, PlaceholderType>;

struct ProblemSchema {
  std::string version = "0";
  InstanceDataSchema inputs;

  // The placeholders of used_placeholders (the one met last per name), each
  // typed in name order; the first failure is the result.
  static Result<ProblemSchema> of(const PyProblem& problem);
};

}  // namespace tw
