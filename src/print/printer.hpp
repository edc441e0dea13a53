#pragma once
// The printer: every expression and condition rendered as plain text
// (str), representation (repr) or LaTeX, in one pass into one string.
#include <string>

#include "model/expression/expression.hpp"
#include "print/print_mode.hpp"

namespace tw {

// Through the node's own entry: the text of str(), repr() and
// _repr_latex_() (without its "$$" wrapper) of the object holding `value`.
std::string render(const TreeRef& value, PrintMode mode);

// Through the Expression entry: the root counts as its own parent, so a
// power or modulo at the root is enclosed in parentheses. A condition has no
// such entry and renders as through its own.
std::string render_expression(const TreeRef& value, PrintMode mode);

// The plain text form that messages embed.
inline std::string plain_text(const TreeRef& value) { return render_expression(value, PrintMode::Str); }

}  // namespace tw
