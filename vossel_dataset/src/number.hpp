#pragma once
// Number fields of benchmark files: decimal reals, and the unsigned and
// signed integers that count and index the entries of QPLIB files.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vossel {

// A decimal number: an optional sign, digits with an optional decimal point
// (at least one digit), an optional exponent of "e" or "E", an optional sign
// and digits; or "inf", "infinity" or "nan" in any case, after an optional
// sign. Anything else (Fortran "D" exponents, hexadecimal, digit separators,
// blanks) is refused. Magnitudes beyond the double range round to infinity
// or to zero, as correctly rounded parsing gives them.
std::optional<double> parse_number(std::string_view text) noexcept;

// Why an integer text is refused. The text is read left to right and the
// first fault met decides: "99999999999999999999x" is too large,
// "x99999999999999999999" has an invalid digit.
enum class IntFailure : std::uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };

// An optional "+" and decimal digits, at most 2**64 - 1.
std::optional<IntFailure> parse_u64(std::string_view text, std::uint64_t& out) noexcept;
// An optional "+" or "-" and decimal digits, a signed 32-bit value.
std::optional<IntFailure> parse_i32(std::string_view text, std::int32_t& out) noexcept;

}  // namespace vossel
