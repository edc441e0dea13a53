#pragma once
#include <string>

namespace tw {

// Writes the shortest decimal digits that read back as the same double, laid
// out positionally and never with an exponent: 1.0 is "1", 1e20 is a 1 and
// twenty zeros, 1e-7 is "0.0000001", -0.0 is "-0"; "NaN", "inf" and "-inf"
// for the special values.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

}  // namespace tw
