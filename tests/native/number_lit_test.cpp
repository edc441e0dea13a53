/*
 * Tests NumericValue: folding of sums, differences, products and negations, the zero, one and sign
 * predicates, numeric equality across integer and float tags, text output in the three print
 * modes, and parsing of data type names. Folding keeps an integer result while it fits in int64
 * and otherwise gives a float, which the tests confirm by comparing tags and float bit patterns.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "model/expression/operand/data_type.hpp"
#include "model/expression/operand/number_lit.hpp"
#include "print/print_mode.hpp"

namespace {

using tw::NumericValue;

// Short builders for the integer and the float tag.
NumericValue I(std::int64_t v) { return NumericValue::integer(v); }
NumericValue F(double v) { return NumericValue::floating(v); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// kTwo63 is 2^63, one past INT64_MAX, and kTwo64 is 2^64; doubles hold both exactly.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Same tag and the same value; floats compared bit for bit so -0.0 counts.
void expect_identical(NumericValue got, NumericValue want, const char* label) {
  // A tag mismatch ends the check before the values are read.
  ASSERT_EQ(got.tag(), want.tag()) << label;
  if (want.is_integer()) {
    EXPECT_EQ(got.as_integer(), want.as_integer()) << label;
  } else {
    // Comparing bit patterns tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.as_float()), std::bit_cast<std::uint64_t>(want.as_float()))
        << label << ": got " << got.as_float() << ", want " << want.as_float();
  }
}

TEST(LiteralFolding, IntegersStayIntegersUnlessTheyOverflow) {
  struct Case {
    const char* label;
    NumericValue got;
    NumericValue want;
  };
  // A result that leaves int64 turns into a float: MAX + 1 gives 2^63 and -(MIN) gives 2^63, while
  // -1 - MAX lands on INT64_MIN and stays an integer; any float operand makes the result a float
  // even when whole, so 1 + 2.0 gives 3.0, and -0.0 * 2 keeps its sign.
  const Case cases[] = {
      {"2 + 3", tw::literal_sum(I(2), I(3)), I(5)},
      {"MAX + MIN", tw::literal_sum(I(INT64_MAX), I(INT64_MIN)), I(-1)},
      {"MAX + 1", tw::literal_sum(I(INT64_MAX), I(1)), F(kTwo63)},
      {"MIN + -1", tw::literal_sum(I(INT64_MIN), I(-1)), F(-kTwo63)},
      {"2 + 0.5", tw::literal_sum(I(2), F(0.5)), F(2.5)},
      {"0.5 + 2", tw::literal_sum(F(0.5), I(2)), F(2.5)},
      {"1 + 2.0", tw::literal_sum(I(1), F(2.0)), F(3.0)},
      {"0.1 + 0.2", tw::literal_sum(F(0.1), F(0.2)), F(0.1 + 0.2)},
      {"5 - 7", tw::literal_difference(I(5), I(7)), I(-2)},
      {"MIN - 1", tw::literal_difference(I(INT64_MIN), I(1)), F(-kTwo63)},
      {"0 - MIN", tw::literal_difference(I(0), I(INT64_MIN)), F(kTwo63)},
      {"-1 - MAX", tw::literal_difference(I(-1), I(INT64_MAX)), I(INT64_MIN)},
      {"3 - 0.5", tw::literal_difference(I(3), F(0.5)), F(2.5)},
      {"3.0 - 3", tw::literal_difference(F(3.0), I(3)), F(0.0)},
      {"6 * 7", tw::literal_product(I(6), I(7)), I(42)},
      {"MAX * 2", tw::literal_product(I(INT64_MAX), I(2)), F(kTwo64)},
      {"2**32 * 2**32", tw::literal_product(I(std::int64_t{1} << 32), I(std::int64_t{1} << 32)), F(kTwo64)},
      {"MIN * -1", tw::literal_product(I(INT64_MIN), I(-1)), F(kTwo63)},
      {"MIN * 1", tw::literal_product(I(INT64_MIN), I(1)), I(INT64_MIN)},
      {"2 * 1.5", tw::literal_product(I(2), F(1.5)), F(3.0)},
      {"-0.0 * 2", tw::literal_product(F(-0.0), I(2)), F(-0.0)},
      {"-(5)", tw::literal_negation(I(5)), I(-5)},
      {"-(0)", tw::literal_negation(I(0)), I(0)},
      {"-(MAX)", tw::literal_negation(I(INT64_MAX)), I(-INT64_MAX)},
      {"-(MIN)", tw::literal_negation(I(INT64_MIN)), F(kTwo63)},
      {"-(0.0)", tw::literal_negation(F(0.0)), F(-0.0)},
      {"-(-2.5)", tw::literal_negation(F(-2.5)), F(2.5)},
  };
  for (const Case& c : cases) expect_identical(c.got, c.want, c.label);
}

TEST(NumericValue, ZeroOneAndSign) {
  struct Case {
    NumericValue v;
    bool zero, one, sign;
  };
  // NaN is neither zero nor one; the sign bit is set for -0.0 and -NaN, and -0.0 still counts as
  // zero.
  const Case cases[] = {
      {I(0), true, false, false},      {F(0.0), true, false, false},   {F(-0.0), true, false, true},
      {F(kNaN), false, false, false},  {F(-kNaN), false, false, true}, {I(1), false, true, false},
      {F(1.0), false, true, false},    {I(-1), false, false, true},    {F(-1.0), false, false, true},
      {I(2), false, false, false},     {F(1e-300), false, false, false},
  };
  for (const Case& c : cases) {
    // number_text gives the label shown on failure.
    std::string label = tw::number_text(c.v);
    EXPECT_EQ(c.v.is_zero(), c.zero) << label;
    EXPECT_EQ(c.v.is_one(), c.one) << label;
    EXPECT_EQ(c.v.sign_bit(), c.sign) << label;
  }
}

TEST(NumericValue, EqualityIsNumeric) {
  struct Case {
    NumericValue a, b;
    bool equal;
  };
  // 2^53 + 1 has no exact double, so these two integers can only come out unequal if they are
  // compared as integers.
  const std::int64_t two53 = std::int64_t{1} << 53;
  // 2 equals 2.0, 0 equals -0.0, and NaN equals nothing, itself included.
  const Case cases[] = {
      {I(2), F(2.0), true},
      {I(2), I(2), true},
      {I(2), I(3), false},
      {I(3), F(3.5), false},
      {I(0), F(-0.0), true},
      {F(0.0), F(-0.0), true},
      {F(kNaN), F(kNaN), false},
      {I(0), F(kNaN), false},
      {I(two53 + 1), I(two53), false},
  };
  for (const Case& c : cases) {
    std::string label = tw::number_text(c.a) + " vs " + tw::number_text(c.b);
    EXPECT_EQ(c.a == c.b, c.equal) << label;
    // Both orders are checked, so equality must hold either way round across tags.
    EXPECT_EQ(c.b == c.a, c.equal) << label;
  }
}

TEST(WriteNumberLit, ThreeModes) {
  using tw::PrintMode;
  struct Case {
    NumericValue v;
    PrintMode mode;
    std::string want;
  };
  // Latex puts negative values, -0.0 included, in parentheses; whole floats print without a
  // decimal point, and 1e20 prints all its digits.
  const Case cases[] = {
      {I(123), PrintMode::Str, "123"},
      {I(123), PrintMode::Repr, "NumberLit(value=123)"},
      {I(123), PrintMode::Latex, "123"},
      {I(3), PrintMode::Latex, "3"},
      {I(-4), PrintMode::Str, "-4"},
      {I(-4), PrintMode::Latex, "(-4)"},
      {I(INT64_MIN), PrintMode::Str, "-9223372036854775808"},
      {F(2.0), PrintMode::Str, "2"},
      {F(0.5), PrintMode::Repr, "NumberLit(value=0.5)"},
      {F(-2.5), PrintMode::Str, "-2.5"},
      {F(-2.5), PrintMode::Repr, "NumberLit(value=-2.5)"},
      {F(-2.5), PrintMode::Latex, "(-2.5)"},
      {F(-0.0), PrintMode::Str, "-0"},
      {F(-0.0), PrintMode::Latex, "(-0)"},
      {F(0.0), PrintMode::Latex, "0"},
      {F(kNaN), PrintMode::Repr, "NumberLit(value=NaN)"},
      {F(1e20), PrintMode::Latex, "1" + std::string(20, '0')},
  };
  for (const Case& c : cases) {
    // The leading < shows write_number_lit appends to out and keeps what was there.
    std::string out = "<";
    tw::write_number_lit(out, c.v, c.mode);
    EXPECT_EQ(out, "<" + c.want) << "mode " << static_cast<int>(c.mode);
  }
}

TEST(DataType, ParsesExactWords) {
  auto f = tw::data_type_from_str("FLOAT");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, tw::PyDataType::Float);
  auto i = tw::data_type_from_str("INTEGER");
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(*i, tw::PyDataType::Integer);
}

TEST(DataType, RejectsOtherTextWithQuotedInput) {
  // Matching is exact: lower case, mixed case, a space either side and the empty string all fail;
  // each pair gives the input and its quoted form in the message, with quote, backslash, newline
  // and tab escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"float", R"("float")"},
      {"Float", R"("Float")"},
      {" FLOAT", R"(" FLOAT")"},
      {"INTEGER ", R"("INTEGER ")"},
      {"", R"("")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"x\ny\tz", R"("x\ny\tz")"},
  };
  for (const auto& [text, quoted] : cases) {
    auto r = tw::data_type_from_str(text);
    ASSERT_FALSE(r.ok()) << quoted;
    EXPECT_EQ(r.error().cls, tw::ErrorClass::ValueError);
    EXPECT_EQ(r.error().message, "Could not parse: " + quoted + "; expected: \"FLOAT, INTEGER\"");
  }
  // Written out once in full to pin the whole message.
  EXPECT_EQ(tw::data_type_from_str("float").error().message, R"(Could not parse: "float"; expected: "FLOAT, INTEGER")");
}

}  // namespace
