/*
 * Builds the LaTeX table row of one decision variable. dvar_row_latex joins the variable's own
 * LaTeX or name, its dimension count, its kind word and an optional description. For every kind
 * but binary it adds two bound lines, each printed through problem_dvar_latex, which sends a
 * scalar bound through the printer's Expression entry and any other bound through its own entry.
 */
#include "print/dvar_latex.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"

namespace tw {

std::string problem_dvar_latex(const Expression& bound) {
  if (operand_ndim(bound) == 0) return render_expression(bound, PrintMode::Latex);
  return render(bound, PrintMode::Latex);
}

std::string dvar_row_latex(const TreeRef& decision_var) {
  static const char* const kWords[] = {"binary", "integer", "continuous", "semi-integer", "semi-continuous"};
  const auto& v = decision_var.as<DecisionVar>();
  const std::optional<std::string>* own = v.custom_latex();
  std::string row = "& ";
  row += own->has_value() ? **own : v.name();
  row += " & ";
  row += std::to_string(v.ndim());
  row += "\\text{-dim ";
  // The kind's enum value indexes kWords, so the order of the words must follow DecisionVarKind.
  row += kWords[static_cast<int>(v.kind())];
  row += " variable}";
  if (v.description()) {
    row += "& \\text{";
    row += *v.description();
    row += "}";
  }
  // A binary variable's row ends here, with no bound lines.
  if (v.kind() != DecisionVarKind::Binary) {
    row += "\\\\ & & \\text{lower bound: }";
    row += problem_dvar_latex(v.lower_bound());
    row += " & \\\\ & & \\text{upper bound: }";
    row += problem_dvar_latex(v.upper_bound());
    row += " & ";
  }
  row += "\\\\";
  return row;
}

}  // namespace tw
