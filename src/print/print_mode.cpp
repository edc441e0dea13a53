/*
 * Writes a number literal in one of the three print modes, appending to the caller's string so the
 * printer builds a single output in place.
 */
#include "print/print_mode.hpp"

namespace tw {

void write_number_lit(std::string& out, NumericValue value, PrintMode mode) {
  switch (mode) {
    case PrintMode::Str:
      append_number_text(out, value);
      break;
    case PrintMode::Repr:
      out += "NumberLit(value=";
      append_number_text(out, value);
      out += ')';
      break;
    case PrintMode::Latex:
      // Parentheses keep a literal with its sign bit set, such as -2, from merging into a
      // surrounding LaTeX operator.
      if (value.sign_bit()) {
        out += '(';
        append_number_text(out, value);
        out += ')';
      } else {
        append_number_text(out, value);
      }
      break;
  }
}

}  // namespace tw
