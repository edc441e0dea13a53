#pragma once
// The generic problem of every MPS file. Its structure depends on the file
// only through its name, its sense, which variable classes have variables
// and which have objective coefficients; every number stays in the
// instance data that fills its placeholders.
#include "error/error.hpp"
#include "model/problem.hpp"
#include "vossel_dataset/src/mps/instance_data.hpp"

namespace tw {

Result<PyProblem> get_corresponding_problem(const vossel::mps::InstanceData& data);

// One class's part of a constraint's left side, for the row k:
// sum over i of coefficients[k, i] * variable[columns[k, i]].
Result<Expression> constraint_part(Expression coefficients, Expression columns, Expression variable, Expression row);

}  // namespace tw
