#include "vossel_dataset/src/number.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace vossel {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool equals_lower(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether `text` (sign removed) is digits with an optional point and an
// optional exponent, in the decimal grammar above.
bool is_decimal(std::string_view text) noexcept {
  std::size_t i = 0;
  std::size_t n = text.size();
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == n;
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

// The decimal exponent of the leading nonzero digit of a decimal text as
// is_decimal accepts it, saturated far beyond the range of doubles: 2 for
// "123.4", -3 for "0.001e0".
std::int64_t leading_exponent(std::string_view text) noexcept {
  std::int64_t integer_digits = 0, leading_zeros = 0;
  bool seen_point = false, seen_nonzero = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++integer_digits;
    if (text[i] != '0') seen_nonzero = true;
    if (!seen_nonzero) ++leading_zeros;
  }
  std::int64_t exponent = 0;
  bool negative = i + 1 < text.size() && text[i + 1] == '-';
  for (; i < text.size(); ++i)
    if (is_digit(text[i]) && exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
  return integer_digits - 1 - leading_zeros + (negative ? -exponent : exponent);
}

}  // namespace

std::optional<double> parse_number(std::string_view text) noexcept {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (!is_decimal(body)) {
    double special;
    if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
      special = std::numeric_limits<double>::infinity();
    } else if (equals_lower(body, "nan")) {
      special = std::numeric_limits<double>::quiet_NaN();
    } else {
      return std::nullopt;
    }
    return negative ? -special : special;
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset out of range, which happens only for
    // a value that rounds to infinity or to zero (subnormals are in range);
    // the place of the leading digit tells which. Not strtod: it reads the
    // decimal point of the process's locale.
    value = leading_exponent(body) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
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

}  // namespace vossel
