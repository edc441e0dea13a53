#pragma once
#include <string>

namespace tw {

// The float layouts of the module's texts. Every layout writes the shortest
// decimal digits that read back as the same double; they differ in where the
// point goes, whether an exponent may appear and how whole numbers end.

// Positional, never with an exponent, whole numbers without a point: 1.0 is
// "1", 1e20 is a 1 and twenty zeros, 1e-7 is "0.0000001", -0.0 is "-0";
// "NaN", "inf" and "-inf" for the special values. Expression literals,
// dense sample arrays and legacy time records are written this way.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

// As float_text, except that a whole number is written with every digit of
// its exact value: 2^64 is "18446744073709551616" where float_text writes
// the shortest digits padded with zeros, "18446744073709552000". The power
// operator's exponent message shows the exponent so.
std::string exact_whole_float_text(double value);

// Positional with at least one digit after the point ("1.0", "0.25", "-0.0")
// while the magnitude is zero or in [1e-4, 1e16); otherwise the shortest
// mantissa with an exponent and no "+" ("1e-5", "2.5e-7", "1e16"); "NaN",
// "inf" and "-inf". Sparse sample values and legacy evaluations are shown so.
void append_sample_float_text(std::string& out, double value);
std::string sample_float_text(double value);

// The number form of the module's JSON writers: as the sample layout, but
// positional down to 1e-5 ("0.00001", then "1e-6"). Defined for finite
// values only; a writer puts null in place of the others.
void append_json_float_text(std::string& out, double value);
std::string json_float_text(double value);

// The same digits as a float literal of the dictionary-form converter's
// messages: a finite value without a point gains ".0" ("2.0", "-0.0",
// "100000000000000000000.0"), so that a float never reads as an integer.
void append_float_literal_text(std::string& out, double value);
std::string float_literal_text(double value);

// A JSON number of instance data: a whole finite value as a decimal integer
// after the saturating conversion to int64 (3.0 is "3", -0.0 is "0", 1e300
// is 9223372036854775807); NaN and the infinities as null; any other value
// in the JSON layout above ("0.5", "0.00001234", "1e-7").
void append_json_number(std::string& out, double value);
std::string json_number(double value);

}  // namespace tw
