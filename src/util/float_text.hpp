#pragma once
// Texts of doubles. Every layout here starts from the shortest decimal
// digits that read back as the same double; they differ only in where the
// point goes, when an exponent is written, and how the special values look.
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Positional, never with an exponent: 1.0 is "1", 1e20 is a 1 and twenty
// zeros, 1e-7 is "0.0000001", -0.0 is "-0"; "NaN", "inf" and "-inf" for the
// special values.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

// The debug form: always with a fractional part ("1.0", "0.5", "-0.0"),
// switching to an exponent ("1e16", "1.5e-5") when the magnitude is 1e16 or
// more, or below 1e-4 and not zero; "NaN", "inf" and "-inf".
void append_debug_float_text(std::string& out, double value);
std::string debug_float_text(double value);

// A JSON number: a whole finite value as a decimal integer after the
// saturating conversion to int64 (3.0 is "3", -0.0 is "0", 1e300 is
// 9223372036854775807); NaN and the infinities as "null"; any other value
// positionally down to a magnitude of 1e-5 ("0.5", "0.00001234") and with
// an exponent below it ("1e-7", "1.5e-7").
void append_json_number(std::string& out, double value);
std::string json_number(double value);

// Reads a whole text as a double: decimal digits with an optional sign,
// fraction and exponent, or the words inf, infinity and nan in any case,
// optionally signed. Anything else, trailing characters included, gives
// nothing.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace tw
