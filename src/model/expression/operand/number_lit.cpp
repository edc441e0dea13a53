/*
 * Folds arithmetic on two number literals and prints one as text. Each binary fold keeps a pair of
 * integers as an exact integer when the checked builtin reports no overflow, and otherwise
 * computes in doubles, as it does for any pair involving a float. Negation handles the one integer
 * whose negative does not fit. Text is appended to a caller's string, and number_text wraps that
 * for a fresh string.
 */
#include "model/expression/operand/number_lit.hpp"

#include <charconv>

#include "util/float_text.hpp"

namespace tw {

NumericValue literal_sum(NumericValue a, NumericValue b) noexcept {
  std::int64_t r;
  // Example: INT64_MAX + 1 overflows, so the result is the float 9223372036854775808.0 rather than
  // a wrapped negative integer.
  if (a.is_integer() && b.is_integer() && !__builtin_add_overflow(a.as_integer(), b.as_integer(), &r))
    return NumericValue::integer(r);
  return NumericValue::floating(a.to_double() + b.to_double());
}

NumericValue literal_product(NumericValue a, NumericValue b) noexcept {
  std::int64_t r;
  if (a.is_integer() && b.is_integer() && !__builtin_mul_overflow(a.as_integer(), b.as_integer(), &r))
    return NumericValue::integer(r);
  return NumericValue::floating(a.to_double() * b.to_double());
}

NumericValue literal_difference(NumericValue a, NumericValue b) noexcept {
  std::int64_t r;
  if (a.is_integer() && b.is_integer() && !__builtin_sub_overflow(a.as_integer(), b.as_integer(), &r))
    return NumericValue::integer(r);
  return NumericValue::floating(a.to_double() - b.to_double());
}

NumericValue literal_negation(NumericValue a) noexcept {
  if (a.is_float()) return NumericValue::floating(-a.as_float());
  // The int64 range is -2^63 to 2^63-1, so -INT64_MIN has no integer form and becomes 2^63 as a
  // double.
  if (a.as_integer() == INT64_MIN) return NumericValue::floating(9223372036854775808.0);
  return NumericValue::integer(-a.as_integer());
}

void append_number_text(std::string& out, NumericValue value) {
  if (value.is_integer()) {
    // In place: printing writes one per literal of a 10^5-term sum.
    char digits[24];
    // 24 bytes holds the longest int64 text, "-9223372036854775808" (20 chars), so to_chars cannot
    // run out of room and only the end pointer is used.
    const auto end = std::to_chars(digits, digits + sizeof digits, value.as_integer()).ptr;
    out.append(digits, end);
  } else {
    append_float_text(out, value.as_float());
  }
}

std::string number_text(NumericValue value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

}  // namespace tw
