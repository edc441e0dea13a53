#pragma once
// Number fields of MPS files.
#include <optional>
#include <string_view>

namespace vossel::mps {

// A decimal number: an optional sign, digits with an optional decimal point
// (at least one digit), an optional exponent of "e" or "E", an optional sign
// and digits; or "inf", "infinity" or "nan" in any case, after an optional
// sign. Anything else (Fortran "D" exponents, hexadecimal, digit separators,
// blanks) is refused. Magnitudes beyond the double range round to infinity
// or to zero, as correctly rounded parsing gives them.
std::optional<double> parse_number(std::string_view text) noexcept;

}  // namespace vossel::mps
