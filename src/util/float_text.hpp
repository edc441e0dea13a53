#pragma once
#include <string>

namespace tw {

// Writes the shortest decimal digits that read back as the same double, laid
// out positionally and never with an exponent: 1.0 is "1", 1e20 is a 1 and
// twenty zeros, 1e-7 is "0.0000001", -0.0 is "-0"; "NaN", "inf" and "-inf"
// for the special values.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

// The same digits as a float literal of the dictionary-form converter's
// messages: a finite value without a point gains ".0" ("2.0", "-0.0",
// "100000000000000000000.0"), so that a float never reads as an integer.
void append_float_literal_text(std::string& out, double value);
std::string float_literal_text(double value);

}  // namespace tw
