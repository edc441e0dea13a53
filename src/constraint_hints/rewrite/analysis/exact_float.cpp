#include "constraint_hints/rewrite/analysis/exact_float.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// The sum test below needs each operation rounded once to double.
#if defined(__FAST_MATH__)
#error "exact folds need IEEE arithmetic: do not build with -ffast-math"
#endif
static_assert(FLT_EVAL_METHOD == 0, "exact folds need double operations evaluated in double");

namespace tw::ast::exact {

namespace {

constexpr int kMantissaBits = 53;
constexpr int kLeastExponent = -1074;  // of the least subnormal, 2^-1074
constexpr int kMaxExponent = 1024;     // every double is below 2^1024

// |x| = odd * 2^exp, for a finite nonzero x.
struct Dyadic {
  std::uint64_t odd;
  std::int64_t exp;
};

Dyadic dyadic(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  std::int64_t e = kLeastExponent;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  const int zeros = std::countr_zero(m);
  return {m >> zeros, e + zeros};
}

// Whether odd * 2^exp is a double: at most 53 significant bits, the lowest
// not below the least subnormal, and the value below 2^1024.
bool representable(std::uint64_t odd, std::int64_t exp) {
  const int width = std::bit_width(odd);
  return width <= kMantissaBits && exp >= kLeastExponent && exp + width <= kMaxExponent;
}

// Finite and nonzero: an operand that is no special case of IEEE arithmetic.
bool ordinary(double x) { return std::isfinite(x) && x != 0; }

// The integer square root of m, if m is a perfect square.
std::optional<std::uint64_t> exact_sqrt(std::uint64_t m) {
  // m < 2^53 is a double, and its correctly rounded root is within one of
  // the integer root.
  auto s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(m)));
  while (s * s > m) --s;
  while ((s + 1) * (s + 1) <= m) ++s;
  return s * s == m ? std::optional(s) : std::nullopt;
}

}  // namespace

std::optional<double> add(double x, double y) {
  const double s = x + y;
  if (!std::isfinite(x) || !std::isfinite(y)) return s;
  if (!std::isfinite(s)) return std::nullopt;  // overflow
  // Fast2Sum: with |a| >= |b|, s - a is exact and b - (s - a) is the
  // rounding error of s, also exact (subnormals included).
  const bool x_larger = std::fabs(x) >= std::fabs(y);
  const double a = x_larger ? x : y, b = x_larger ? y : x;
  const double error = b - (s - a);
  return error == 0 ? std::optional(s) : std::nullopt;
}

std::optional<double> mul(double x, double y) {
  if (!ordinary(x) || !ordinary(y)) return x * y;
  const Dyadic a = dyadic(x), b = dyadic(y);
  // The product of the odd parts is odd; past 64 bits it is far past 53.
  std::uint64_t odd;
  if (__builtin_mul_overflow(a.odd, b.odd, &odd) || !representable(odd, a.exp + b.exp)) return std::nullopt;
  // The rounded product of an exact result is that result.
  return x * y;
}

std::optional<double> recip(double x) {
  if (!ordinary(x)) return 1.0 / x;
  const Dyadic d = dyadic(x);
  if (d.odd != 1 || !representable(1, -d.exp)) return std::nullopt;
  return 1.0 / x;
}

std::optional<double> pow(double x, double y) {
  // The special cases (a zero, infinite or NaN operand, a zero exponent, a
  // base of 1) have exact values that pow gives without computing.
  if (!ordinary(x) || !ordinary(y) || x == 1) return std::pow(x, y);
  const bool whole = y == std::trunc(y);
  if (x < 0 && !whole) return std::pow(x, y);  // NaN
  const Dyadic base = dyadic(x);
  // Every whole double of 2^53 or more is even.
  const bool negative = x < 0 && std::fabs(y) < 0x1p53 && std::fmod(y, 2) != 0;
  if (base.odd == 1 && base.exp == 0) return negative ? -1.0 : 1.0;
  // Otherwise |x|^|y| needs more than 53 bits or lies outside the range of
  // doubles once |y| passes the width of that range.
  if (std::fabs(y) > 4096) return std::nullopt;
  // |y| = n / 2^k with n odd: the result is exact only when |x| has an
  // exact 2^k-th root, found by k square roots.
  const Dyadic exponent = dyadic(y);
  std::uint64_t n = exponent.odd;
  std::int64_t k = 0;
  if (exponent.exp >= 0) {
    n <<= exponent.exp;  // |y| <= 4096
  } else {
    k = -exponent.exp;
  }
  std::uint64_t m = base.odd;
  std::int64_t e = base.exp;
  // For a base other than 1 this fails within 11 steps (|e| < 2^11, and
  // 3^64 > 2^53), however large k is.
  for (std::int64_t step = 0; step < k; ++step) {
    std::optional<std::uint64_t> root = exact_sqrt(m);
    if (e % 2 != 0 || !root) return std::nullopt;
    m = *root;
    e /= 2;
  }
  // The root m * 2^e raised to the signed n; 1/m^n is not a dyadic number
  // unless m is 1.
  if (y < 0 && m != 1) return std::nullopt;
  std::uint64_t odd = 1;
  if (m != 1) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (__builtin_mul_overflow(odd, m, &odd) || std::bit_width(odd) > kMantissaBits) return std::nullopt;
    }
  }
  const std::int64_t scale = (y < 0 ? -e : e) * static_cast<std::int64_t>(n);
  if (!representable(odd, scale)) return std::nullopt;
  // Built from its parts rather than taken from pow, whose last bit the C
  // library does not promise.
  const double magnitude = std::ldexp(static_cast<double>(odd), static_cast<int>(scale));
  return negative ? -magnitude : magnitude;
}

// The logarithms of 1, 0, negatives, +inf and NaN are exact special values;
// the natural logarithm of any other rational number is irrational.
std::optional<double> ln(double x) {
  if (!ordinary(x) || x < 0 || x == 1) return std::log(x);
  return std::nullopt;
}

// log2 of a rational number is rational only for a power of two.
std::optional<double> log2(double x) {
  if (!ordinary(x) || x < 0 || x == 1) return std::log2(x);
  const Dyadic d = dyadic(x);
  if (d.odd != 1) return std::nullopt;
  return static_cast<double>(d.exp);
}

// log10 of a rational number is rational only for a whole power of ten, and
// a double holds 10^s exactly up to 10^22 (5^22 < 2^53 < 5^23).
std::optional<double> log10(double x) {
  if (!ordinary(x) || x < 0 || x == 1) return std::log10(x);
  const Dyadic d = dyadic(x);
  std::uint64_t five_power = 1;
  for (std::int64_t s = 1; s <= 22; ++s) {
    five_power *= 5;
    if (d.odd == five_power && d.exp == s) return static_cast<double>(s);
  }
  return std::nullopt;
}

}  // namespace tw::ast::exact
