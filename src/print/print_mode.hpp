#pragma once
#include <cstdint>
#include <string>

#include "model/expression/operand/number_lit.hpp"

namespace tw {

// The three renderings of every model object: str(), repr() and LaTeX.
enum class PrintMode : std::uint8_t { Str = 0, Repr = 1, Latex = 2 };

// A number literal in the given mode: the value text in Str; NumberLit(value=...)
// in Repr; in LaTeX the value text, in parentheses when the sign bit is set.
void write_number_lit(std::string& out, NumericValue value, PrintMode mode);

}  // namespace tw
