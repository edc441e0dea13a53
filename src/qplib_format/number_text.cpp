#include "qplib_format/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tw::qplib {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view word) noexcept {
  if (text.size() != word.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (lower(text[k]) != word[k]) return false;
  return true;
}

// Accumulates the digits of `text` into a magnitude of at most `limit`,
// failing with `overflow` once it would pass it.
std::optional<IntFailure> digits_up_to(std::string_view text, std::uint64_t limit, IntFailure overflow,
                                       std::uint64_t& out) noexcept {
  if (text.empty()) return IntFailure::InvalidDigit;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return IntFailure::InvalidDigit;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return overflow;
    value = value * 10 + digit;
  }
  out = value;
  return std::nullopt;
}

// The decimal exponent of the leading significant digit of a decimal text
// (mantissa digits with an optional point, then an optional signed exponent
// of digits), saturated far beyond the range of doubles: 2 for "123.4",
// -3 for "0.001e0". Tells an overflow from an underflow. The mantissa holds
// a nonzero digit, or the value would have been in range.
std::int64_t leading_exponent(std::string_view mantissa, std::string_view exponent) noexcept {
  std::int64_t integer_digits = 0, leading_zeros = 0;
  bool seen_point = false, seen_nonzero = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++integer_digits;
    if (c != '0') seen_nonzero = true;
    if (!seen_nonzero) ++leading_zeros;
  }
  constexpr std::int64_t kFar = 1'000'000;
  std::int64_t e = 0;
  bool negative = !exponent.empty() && exponent[0] == '-';
  for (char c : exponent)
    if (is_digit(c) && e < kFar) e = e * 10 + (c - '0');
  return integer_digits - 1 - leading_zeros + (negative ? -e : e);
}

}  // namespace

const char* failure_text(IntFailure failure) noexcept {
  switch (failure) {
    case IntFailure::Empty: return "cannot parse integer from empty string";
    case IntFailure::InvalidDigit: return "invalid digit found in string";
    case IntFailure::TooLarge: return "number too large to fit in target type";
    case IntFailure::TooSmall: return "number too small to fit in target type";
  }
  return "";
}

const char* failure_text(FloatFailure failure) noexcept {
  return failure == FloatFailure::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

std::optional<IntFailure> parse_u64(std::string_view text, std::uint64_t& out) noexcept {
  if (text.empty()) return IntFailure::Empty;
  if (text[0] == '+') text.remove_prefix(1);
  return digits_up_to(text, std::numeric_limits<std::uint64_t>::max(), IntFailure::TooLarge, out);
}

std::optional<IntFailure> parse_i32(std::string_view text, std::int32_t& out) noexcept {
  if (text.empty()) return IntFailure::Empty;
  bool negative = text[0] == '-';
  if (negative || text[0] == '+') text.remove_prefix(1);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  std::uint64_t magnitude = 0;
  if (auto failure = digits_up_to(text, negative ? kMax + 1 : kMax,
                                  negative ? IntFailure::TooSmall : IntFailure::TooLarge, magnitude))
    return failure;
  out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                 : static_cast<std::int32_t>(magnitude);
  return std::nullopt;
}

std::optional<FloatFailure> parse_f64(std::string_view text, double& out) noexcept {
  if (text.empty()) return FloatFailure::Empty;
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    out = negative ? -kInf : kInf;
    return std::nullopt;
  }
  if (equals_ignoring_case(body, "nan")) {
    out = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }
  // The syntax is checked here rather than left to from_chars, which would
  // also take "nan(...)" and stop early at any character it does not read.
  std::size_t k = 0, digits = 0;
  while (k < body.size() && is_digit(body[k])) ++k, ++digits;
  if (k < body.size() && body[k] == '.') {
    ++k;
    while (k < body.size() && is_digit(body[k])) ++k, ++digits;
  }
  if (digits == 0) return FloatFailure::Invalid;
  std::string_view mantissa = body.substr(0, k);
  std::string_view exponent;
  if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
    std::size_t start = ++k;
    if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
    std::size_t first_digit = k;
    while (k < body.size() && is_digit(body[k])) ++k;
    if (k == first_digit) return FloatFailure::Invalid;
    exponent = body.substr(start, k - start);
  }
  if (k != body.size()) return FloatFailure::Invalid;
  double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = leading_exponent(mantissa, exponent) > 0 ? kInf : 0.0;
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return FloatFailure::Invalid;
  }
  out = negative ? -value : value;
  return std::nullopt;
}

}  // namespace tw::qplib
