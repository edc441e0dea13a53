/*
 * Tests the text forms of doubles in util/float_text and the integer casts in util/float_cast.
 * float_text writes the shortest digits that read back to the same double, always positional.
 * exact_whole_float_text gives the exact decimal value of whole numbers. sample_float_text and
 * json_float_text keep a point but switch to an exponent at fixed thresholds, and
 * float_literal_text always keeps a point. json_number maps values to JSON integers, decimals or
 * null. saturating_trunc clamps out-of-range input, and exact_integer yields no value unless the
 * double is a whole number inside the type's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/float_cast.hpp"
#include "util/float_text.hpp"

namespace {

using tw::float_text;

// Input value and expected text, shared by the tests that check one string per value.
struct Case {
  double value;
  std::string want;
};

TEST(FloatText, PositionalShortestDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  // Shortest digits are padded with zeros rather than written with an exponent; for example, 2**63
  // shows 17 significant digits followed by zeros, and the smallest subnormal 5e-324 needs 323
  // zeros after the point.
  const Case cases[] = {
      {9223372036854775808.0, "9223372036854776000"},
      {1e-7, "0.0000001"},
      {1.0, "1"},
      {-1.0, "-1"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e20, "1" + std::string(20, '0')},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.want) << "value " << c.value;
}

// Whole numbers with their exact digits; anything else as float_text.
TEST(FloatText, ExactWholeNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string want;
  };
  // 1e23 shows the exact value of its nearest double rather than the shortest digits that
  // float_text would give, while 2.5 and 0.1 fall back to the float_text form.
  const Case cases[] = {
      {0x1p64, "18446744073709551616"},
      {-0x1p63, "-9223372036854775808"},
      {1e20, "1" + std::string(20, '0')},
      {1e23, "99999999999999991611392"},
      {-1.0, "-1"},
      {-0.0, "-0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::exact_whole_float_text(c.value), c.want) << "value " << c.value;
  // The largest finite double has 309 integer digits.
  EXPECT_EQ(tw::exact_whole_float_text(1.7976931348623157e308).size(), 309u);
}

// The layouts with a point or an exponent: where each switches to the
// exponent form, and the texts of the special values.
TEST(FloatText, PointOrExponentLayouts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    std::string sample;
    std::string json;
  };
  // The sample form switches to an exponent below 1e-4 and the JSON form below 1e-5, and both
  // switch from 1e16 up, since 9999999999999998.0 is the largest double below 1e16. Exponents
  // carry no plus sign and no leading zeros.
  const Row rows[] = {
      {1.0, "1.0", "1.0"},
      {0.25, "0.25", "0.25"},
      {-3.0, "-3.0", "-3.0"},
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {1e-4, "0.0001", "0.0001"},
      {1e-5, "1e-5", "0.00001"},
      {1.5e-5, "1.5e-5", "0.000015"},
      {-2.5e-5, "-2.5e-5", "-0.000025"},
      {1e-6, "1e-6", "1e-6"},
      {2.5e-7, "2.5e-7", "2.5e-7"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e16", "1e16"},
      {1.5e16, "1.5e16", "1.5e16"},
      {-1e300, "-1e300", "-1e300"},
      {5e-324, "5e-324", "5e-324"},
      {123456.789, "123456.789", "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tw::sample_float_text(r.value), r.sample) << "value " << r.value;
    EXPECT_EQ(tw::json_float_text(r.value), r.json) << "value " << r.value;
  }
}

TEST(FloatText, LiteralsKeepAPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike the sample form, 1e-7 stays positional here, and a whole 1e20 gains ".0".
  const Case cases[] = {
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5, "1.5"},
      {1e-7, "0.0000001"},
      {1e20, "1" + std::string(20, '0') + ".0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::float_literal_text(c.value), c.want) << "value " << c.value;
  // The existing "a.b " prefix already holds a point, yet ".0" is still added to the appended
  // number.
  std::string out = "a.b ";
  tw::append_float_literal_text(out, 3.0);
  EXPECT_EQ(out, "a.b 3.0");
}

TEST(FloatText, AppendKeepsExistingText) {
  std::string out = "x=";
  tw::append_float_text(out, -2.5);
  EXPECT_EQ(out, "x=-2.5");
}

// Random finite doubles across the whole exponent range read back exactly and
// are never written with an exponent.
TEST(FloatText, RoundTripsWithoutExponent) {
  // The fixed seed makes every run check the same values.
  std::mt19937_64 rng(12345);
  int checked = 0;
  while (checked < 20000) {
    // Random bit patterns reach every exponent, subnormals included; non-finite patterns are
    // skipped and not counted.
    std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ++checked;
    std::string text = float_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = std::strtod(text.c_str(), nullptr);
    // Comparing bytes rather than values makes the sign of zero and every bit count.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    for (const std::string& other : {tw::sample_float_text(value), tw::json_float_text(value)}) {
      back = std::strtod(other.c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << other;
      ASSERT_EQ(other.find('+'), std::string::npos) << other;
    }
  }
}

TEST(FloatText, JsonNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // Whole values print as integers and -0.0 becomes "0". Below 1e-5 the exponent form is used, as
  // with 9.5e-6. Large magnitudes clamp to the int64 range, so 2**63 and 1e300 give INT64_MAX, and
  // NaN and infinities become null.
  const Case cases[] = {
      {2.0, "2"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.00001234, "0.00001234"},
      {0.00001, "0.00001"},
      {9.5e-6, "9.5e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {4503599627370495.5, "4503599627370495.5"},
      {9223372036854775808.0, "9223372036854775807"},
      {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::json_number(c.value), c.want) << "value " << c.value;
}

TEST(FloatCast, SaturatingTruncation) {
  using tw::saturating_trunc;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Truncation is toward zero, NaN gives 0, and values outside the range clamp to the nearer
  // limit.
  EXPECT_EQ(saturating_trunc<std::int64_t>(2.7), 2);
  EXPECT_EQ(saturating_trunc<std::int64_t>(-2.7), -2);
  EXPECT_EQ(saturating_trunc<std::int64_t>(nan), 0);
  EXPECT_EQ(saturating_trunc<std::int64_t>(inf), INT64_MAX);
  EXPECT_EQ(saturating_trunc<std::int64_t>(-inf), INT64_MIN);
  EXPECT_EQ(saturating_trunc<std::int64_t>(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(saturating_trunc<std::int64_t>(-9223372036854775808.0), INT64_MIN);
  // 9223372036854774784 is the largest double below 2**63, so it passes through unchanged.
  EXPECT_EQ(saturating_trunc<std::int64_t>(9223372036854774784.0), 9223372036854774784);
  // For the unsigned type, negative input of any size and NaN give 0.
  EXPECT_EQ(saturating_trunc<std::uint64_t>(-0.5), 0u);
  EXPECT_EQ(saturating_trunc<std::uint64_t>(-1e300), 0u);
  EXPECT_EQ(saturating_trunc<std::uint64_t>(nan), 0u);
  EXPECT_EQ(saturating_trunc<std::uint64_t>(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(saturating_trunc<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
}

// The first value past the top of each type saturates to the limit, which
// converts back to that value: exact_integer must refuse it all the same.
TEST(FloatCast, ExactIntegerOnlyInRange) {
  using tw::exact_integer;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double two64 = 18446744073709551616.0;
  const double two63 = 9223372036854775808.0;
  EXPECT_EQ(exact_integer<std::uint64_t>(3.0), 3u);
  EXPECT_EQ(exact_integer<std::uint64_t>(-0.0), 0u);
  EXPECT_EQ(exact_integer<std::uint64_t>(two63), 9223372036854775808u);
  EXPECT_EQ(exact_integer<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  // nextafter(two64, inf) is the next double above 2**64, and it is refused like 2**64 itself.
  for (double bad : {two64, std::nextafter(two64, inf), 1e20, inf, -inf, nan, 0.1, 2.5, -1.0, -0.5})
    EXPECT_FALSE(exact_integer<std::uint64_t>(bad)) << bad;
  // -2**63 is exactly INT64_MIN and is accepted, while the next double below it is refused.
  EXPECT_EQ(exact_integer<std::int64_t>(-two63), INT64_MIN);
  EXPECT_EQ(exact_integer<std::int64_t>(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(exact_integer<std::int64_t>(-3.0), -3);
  for (double bad : {two63, std::nextafter(-two63, -inf), 1e19, inf, -inf, nan, 0.5, -2.5})
    EXPECT_FALSE(exact_integer<std::int64_t>(bad)) << bad;
}

}  // namespace
