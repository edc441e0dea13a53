#pragma once
#include <cmath>
#include <cstdint>
#include <string>

namespace tw {

// The value of a number literal: a signed 64-bit integer or a double.
class NumericValue {
 public:
  enum class Tag : std::uint8_t { Integer = 0, Float = 1 };

  constexpr NumericValue() noexcept : tag_(Tag::Integer), i_(0) {}
  static constexpr NumericValue integer(std::int64_t v) noexcept { return NumericValue(v); }
  static constexpr NumericValue floating(double v) noexcept { return NumericValue(v); }

  Tag tag() const noexcept { return tag_; }
  bool is_integer() const noexcept { return tag_ == Tag::Integer; }
  bool is_float() const noexcept { return tag_ == Tag::Float; }
  std::int64_t as_integer() const noexcept { return i_; }
  double as_float() const noexcept { return f_; }
  // The value as a double; an integer goes to the nearest double.
  double to_double() const noexcept { return is_integer() ? static_cast<double>(i_) : f_; }

  // The integer 0, or a float equal to 0.0 (-0.0 included, NaN excluded).
  bool is_zero() const noexcept { return is_integer() ? i_ == 0 : f_ == 0.0; }
  // The integer 1, or a float equal to 1.0.
  bool is_one() const noexcept { return is_integer() ? i_ == 1 : f_ == 1.0; }
  // A negative integer, or a float with its sign bit set (-0.0 and -NaN too).
  bool sign_bit() const noexcept { return is_integer() ? i_ < 0 : std::signbit(f_); }

  // Numeric equality: an integer meets a float as the nearest double.
  friend bool operator==(const NumericValue& a, const NumericValue& b) noexcept {
    if (a.is_integer() && b.is_integer()) return a.i_ == b.i_;
    return a.to_double() == b.to_double();
  }

 private:
  constexpr explicit NumericValue(std::int64_t v) noexcept : tag_(Tag::Integer), i_(v) {}
  constexpr explicit NumericValue(double v) noexcept : tag_(Tag::Float), f_(v) {}
  Tag tag_;
  union {
    std::int64_t i_;
    double f_;
  };
};

// Folding of two literals. Two integers stay integers unless the exact result
// does not fit in 64 bits: a wrapped constant would be a wrong model, so such
// a pair is computed in floats, as every mixed pair is.
NumericValue literal_sum(NumericValue a, NumericValue b) noexcept;
NumericValue literal_product(NumericValue a, NumericValue b) noexcept;
NumericValue literal_difference(NumericValue a, NumericValue b) noexcept;
NumericValue literal_negation(NumericValue a) noexcept;

// The plain text of a literal: integers in decimal, floats as float_text.
void append_number_text(std::string& out, NumericValue value);
std::string number_text(NumericValue value);

// The native value behind the Python class NumberLit.
struct PyNumberLit {
  NumericValue value;
};

}  // namespace tw
