#pragma once
// The generic QPLIB problem. Every QPLIB file maps onto one fixed quadratic
// problem whose numbers all stay in the instance data: the file decides only
// the name, the sense, which variable classes exist and which coefficient
// blocks are present. The placeholders are named after the keys of the
// instance-data dictionary that fills them.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "model/problem.hpp"
#include "vossel_dataset/src/qplib_format/instance_data.hpp"

namespace tw::qplib {

using vossel::qplib::InstanceData;
using vossel::qplib::VarType;

// The decision variable and the count placeholder of each class that has
// variables, by QPLIB variable type.
class ProblemVariables {
 public:
  using Entry = std::pair<Expression, Expression>;  // (variable, count)

  void set(VarType type, Expression variable, Expression count);
  const std::optional<Entry>& get(VarType type) const noexcept { return by_type_[static_cast<std::size_t>(type)]; }
  // The variables of a pair code's two classes ("bi": xb, xi), when both
  // exist.
  std::optional<std::pair<Expression, Expression>> get_quad_pair(std::string_view code) const;

 private:
  std::array<std::optional<Entry>, 3> by_type_;
};

// The left side shared by the constraints, for the constraint row `row`.
Result<Expression> constraint_expr(const Expression& row, const InstanceData& data, const ProblemVariables& variables);

// Fails only through the constructors it calls; the one failure a file can
// cause is a constraint none of whose rows has a term.
Result<PyProblem> get_corresponding_problem(const InstanceData& data);

}  // namespace tw::qplib
