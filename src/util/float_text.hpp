#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Writes the shortest decimal digits that read back as the same double, laid
// out positionally and never with an exponent: 1.0 is "1", 1e20 is a 1 and
// twenty zeros, 1e-7 is "0.0000001", -0.0 is "-0"; "NaN", "inf" and "-inf"
// for the special values.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

// Reads a whole text as a double: decimal digits with an optional sign,
// fraction and exponent, or the words inf, infinity and nan in any case,
// optionally signed. Anything else, trailing characters included, gives
// nothing.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace tw
