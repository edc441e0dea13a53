/*
 * Derives the instance-data schema of a problem. Each used placeholder is typed by
 * PlaceholderType::of, which passes every stated axis length through dim_expr. The first invalid
 * length ends the whole schema with its error.
 */
#include "schema/problem_schema.hpp"

#include "schema/dim_expr.hpp"

namespace tw {

Result<PlaceholderType> PlaceholderType::of(const Placeholder& placeholder) {
  PlaceholderType out;
  // A placeholder with no dtype counts as Float.
  out.spec.element = placeholder.dtype().value_or(PyDataType::Float);
  if (placeholder.ndim() == 0) return out;
  out.form = placeholder.jagged() ? Form::JaggedArray : Form::Array;
  // A placeholder declared by ndim alone gets its dim set, and its shape stays absent.
  if (!placeholder.shape()) {
    out.spec.dim = placeholder.ndim();
    return out;
  }
  SchemaShape shape;
  shape.reserve(placeholder.shape()->size());
  for (const std::optional<Expression>& length : *placeholder.shape()) {
    if (length) {
      shape.emplace_back(TW_TRY(dim_expr(*length)));
    } else {
      // An empty entry marks an axis whose length the data supplies.
      shape.emplace_back();
    }
  }
  out.spec.dim = shape.size();
  out.spec.shape = std::move(shape);
  return out;
}

Result<ProblemSchema> ProblemSchema::of(const PyProblem& problem) {
  ProblemSchema out;
  for (const auto& [name, placeholder] : used_placeholders(problem))
    out.inputs.emplace(name, TW_TRY(PlaceholderType::of(placeholder.as<Placeholder>())));
  return out;
}

}  // namespace tw
