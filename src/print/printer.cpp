// Provisional: names and literals only, until the full printer lands.
#include "print/printer.hpp"

#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw {

std::string render(const TreeRef& value, PrintMode mode) { return render_expression(value, mode); }

std::string render_expression(const TreeRef& value, PrintMode mode) {
  std::string out;
  if (value.is_number()) {
    write_number_lit(out, value.number(), mode);
  } else if (value.code() == NodeCode::Subscript) {
    const auto& s = value.as<Subscript>();
    out = render_expression(s.variable(), mode) + "[";
    for (std::size_t i = 0; i < s.subscripts().size(); ++i) {
      if (i) out += ", ";
      out += render_expression(s.subscripts()[i], mode);
    }
    out += "]";
  } else if (value.code() <= NodeCode::DecisionVar) {
    out = operand_name(value);
  } else {
    out = "?";
  }
  return out;
}

}  // namespace tw
