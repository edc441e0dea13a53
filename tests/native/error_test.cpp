/*
 * Tests the two checked conversions tw::int_to_float and tw::truncate_to_usize, which return a
 * tw::Result holding either the converted value or an error with a class and a message. Integers
 * convert when the double reads back as the same integer, and doubles truncate only when they are
 * whole and non-negative. The last test chains both conversions through TW_TRY to show which error
 * class comes out of which step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace {

using tw::ErrorClass;

// 2**53: every integer of magnitude up to this fits in a double's 53-bit significand, so every
// value built below must convert.
constexpr std::int64_t kTwo53 = std::int64_t{1} << 53;

TEST(IntToFloat, ExactWithinTwoToThe53) {
  std::vector<std::int64_t> values = {0, kTwo53, -kTwo53, kTwo53 - 1, -(kTwo53 - 1)};
  // For each power 2**k below 2**53 this adds it, its two neighbours and their negatives; for
  // example, k = 52 adds 2**52 + 1, which still fits.
  for (int k = 0; k < 53; ++k) {
    std::int64_t p = std::int64_t{1} << k;
    for (std::int64_t v : {p, p - 1, p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (std::int64_t v : values) {
    auto r = tw::int_to_float(v);
    ASSERT_TRUE(r.ok()) << v;
    EXPECT_EQ(*r, static_cast<double>(v)) << v;
    // Casting back must give the starting integer, which shows that nothing was rounded.
    EXPECT_EQ(static_cast<std::int64_t>(*r), v);
  }
}

TEST(IntToFloat, ExactlyRepresentableExtremesPass) {
  // INT64_MAX is expected to pass, with 2**63 as its double.
  const std::pair<std::int64_t, double> cases[] = {
      {INT64_MAX, 9223372036854775808.0},
      {INT64_MIN, -9223372036854775808.0},
      {std::int64_t{1} << 62, 4611686018427387904.0},
  };
  for (auto [v, want] : cases) {
    auto r = tw::int_to_float(v);
    ASSERT_TRUE(r.ok()) << v;
    EXPECT_EQ(*r, want) << v;
  }
}

TEST(IntToFloat, InexactValuesFail) {
  // Each value lies between two doubles; for example, 2**53 + 1 falls between 2**53 and 2**53 + 2.
  const std::int64_t cases[] = {kTwo53 + 1, -(kTwo53 + 1), INT64_MAX - 1, INT64_MIN + 1,
                                (std::int64_t{1} << 62) + 1};
  for (std::int64_t v : cases) {
    auto r = tw::int_to_float(v);
    ASSERT_FALSE(r.ok()) << v;
    EXPECT_EQ(r.error().cls, ErrorClass::ModelingError);
    EXPECT_EQ(r.error().message, "Integer value '" + std::to_string(v) +
                                     "' cannot be represented as a 64-bit floating point number");
  }
  // The message text is spelled out here so that it does not rest only on std::to_string.
  auto r = tw::int_to_float(-(kTwo53 + 1));
  EXPECT_EQ(r.error().message,
            "Integer value '-9007199254740993' cannot be represented as a 64-bit floating point number");
}

TEST(TruncateToUsize, WholeNumbersInRange) {
  // 18446744073709549568 is the largest double below 2**64, and -0.0 gives 0.
  const std::pair<double, std::uint64_t> cases[] = {
      {3.0, 3},
      {7.0, 7},
      {0.0, 0},
      {-0.0, 0},
      {9007199254740992.0, 9007199254740992u},
      {9223372036854775808.0, 9223372036854775808u},
      {18446744073709549568.0, 18446744073709549568u},
  };
  for (auto [v, want] : cases) {
    auto r = tw::truncate_to_usize(v);
    ASSERT_TRUE(r.ok()) << v;
    EXPECT_EQ(*r, want) << v;
  }
}

TEST(TruncateToUsize, OtherValuesFailWithPlainMessage) {
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions, negatives, NaN, infinities and values from 2**64 up all fail with the Plain class,
  // and the message quotes the value as float text.
  const std::pair<double, std::string> cases[] = {
      {2.5, "2.5"},   {1.5, "1.5"}, {-1.0, "-1"}, {0.5, "0.5"},
      {-0.5, "-0.5"}, {1e30, "1" + std::string(30, '0')},
      // 2**64 saturates to 2**64 - 1, which converts back to 2**64.
      {18446744073709551616.0, "18446744073709552000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "inf"},   {-inf, "-inf"},
  };
  for (auto [v, text] : cases) {
    auto r = tw::truncate_to_usize(v);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().cls, ErrorClass::Plain);
    EXPECT_EQ(r.error().message,
              "Floating point value '" + text + "' cannot be represented as a pointer-sized integer");
  }
}

// TW_TRY returns early with the error of whichever call fails first.
tw::Result<std::uint64_t> float_of_int_as_usize(std::int64_t v) {
  double f = TW_TRY(tw::int_to_float(v));
  return TW_TRY(tw::truncate_to_usize(f));
}

TEST(Result, TryPropagatesFirstError) {
  auto good = float_of_int_as_usize(42);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42u);

  // 2**53 + 1 fails in int_to_float, so the second step never runs.
  auto inexact = float_of_int_as_usize(kTwo53 + 1);
  ASSERT_FALSE(inexact.ok());
  EXPECT_EQ(inexact.error().cls, ErrorClass::ModelingError);

  // -3 passes int_to_float and then fails in truncate_to_usize, so the error is Plain and the
  // message prints "-3" with no point.
  auto negative = float_of_int_as_usize(-3);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().cls, ErrorClass::Plain);
  EXPECT_EQ(negative.error().message, "Floating point value '-3' cannot be represented as a pointer-sized integer");
}

}  // namespace
