#pragma once
// The one conversion from double to a 64-bit integer type. A plain cast of
// a NaN or of a value beyond the target's range is undefined behaviour, so
// every caller goes through here: truncation toward zero, saturation at the
// type's limits, NaN to 0. Callers that must refuse such values test for
// them first, or take exact_integer below.
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace tw {

template <class Int>
constexpr Int saturating_trunc(double value) noexcept {
  static_assert(std::is_same_v<Int, std::int64_t> || std::is_same_v<Int, std::uint64_t>);
  using limits = std::numeric_limits<Int>;
  if (value != value) return 0;
  // The limits as doubles: -2**63 is exact; the upper limit of either type
  // plus one is a power of two, so "at or above it" is exact as well.
  constexpr double lower = static_cast<double>(limits::min());
  constexpr double upper_exclusive = std::is_signed_v<Int> ? 9223372036854775808.0 : 18446744073709551616.0;
  if (value <= lower) return limits::min();
  if (value >= upper_exclusive) return limits::max();
  return static_cast<Int>(value);
}

// The integer the value equals, when it is whole and inside the type's
// range; none for NaN, infinities, fractions and values out of range. The
// test is on the double itself, not on a round trip through
// saturating_trunc: the first value past the top (2**63, 2**64) saturates
// to the limit, and the limit converted back rounds up to that very value.
template <class Int>
constexpr std::optional<Int> exact_integer(double value) noexcept {
  static_assert(std::is_same_v<Int, std::int64_t> || std::is_same_v<Int, std::uint64_t>);
  constexpr double lower = std::is_signed_v<Int> ? -9223372036854775808.0 : 0.0;
  constexpr double upper_exclusive = std::is_signed_v<Int> ? 9223372036854775808.0 : 18446744073709551616.0;
  // NaN fails the range test; -0.0 is 0.
  if (!(value >= lower && value < upper_exclusive) || value != static_cast<double>(static_cast<Int>(value)))
    return std::nullopt;
  return static_cast<Int>(value);
}

}  // namespace tw
