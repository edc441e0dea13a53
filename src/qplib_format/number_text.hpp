#pragma once
// The number texts of QPLIB files: unsigned counts and indices, signed
// counts and reals, each with the failure kinds its messages tell apart.
// Plain decimal only: no hexadecimal, no digit separators, no blanks.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::qplib {

enum class IntFailure : std::uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };
enum class FloatFailure : std::uint8_t { Empty, Invalid };

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in
// target type".
const char* failure_text(IntFailure failure) noexcept;
// "cannot parse float from empty string", "invalid float literal".
const char* failure_text(FloatFailure failure) noexcept;

// An optional "+" and decimal digits, at most 2**64 - 1. The text is read
// left to right, so the first fault met decides the failure: "99999999999999999999x"
// is too large, "x99999999999999999999" has an invalid digit.
std::optional<IntFailure> parse_u64(std::string_view text, std::uint64_t& out) noexcept;
// An optional "+" or "-" and decimal digits, a signed 32-bit value.
std::optional<IntFailure> parse_i32(std::string_view text, std::int32_t& out) noexcept;
// An optional sign, then digits with an optional decimal point (at least one
// digit) and an optional exponent of "e" or "E", an optional sign and
// digits; or one of the words inf, infinity and nan in any letter case.
// Correctly rounded; beyond the range of doubles a value becomes an infinity
// or a zero of its sign.
std::optional<FloatFailure> parse_f64(std::string_view text, double& out) noexcept;

}  // namespace tw::qplib
