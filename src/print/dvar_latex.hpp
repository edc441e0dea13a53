#pragma once
// The decision-variable rows of a problem's LaTeX.
#include <string>

#include "model/expression/expression.hpp"

namespace tw {

// A decision-variable bound in LaTeX: a scalar expression through the
// printer's Expression entry (so a power is parenthesised), a placeholder or
// subscript of dimension one or more as itself; a user LaTeX text wins.
std::string problem_dvar_latex(const Expression& bound);

// The table row of one decision variable (a DecisionVar node): its LaTeX or
// name, its dimensions and kind, its description, and for every kind but
// binary its two bounds.
std::string dvar_row_latex(const TreeRef& decision_var);

}  // namespace tw
