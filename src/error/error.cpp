#include "error/error.hpp"

#include <cmath>

#include "util/float_text.hpp"

namespace tw {

Result<double> int_to_float(std::int64_t value) {
  double f = static_cast<double>(value);
  // Saturating conversion back: 2**63 itself is out of range for int64.
  std::int64_t back = f >= 9223372036854775808.0 ? INT64_MAX : static_cast<std::int64_t>(f);
  if (back == value) return f;
  return Error::modeling("Integer value '" + std::to_string(value) +
                         "' cannot be represented as a 64-bit floating point number");
}

Result<std::uint64_t> truncate_to_usize(double value) {
  std::uint64_t n;
  if (!(value >= 0.0)) {
    n = 0;
  } else if (value >= 18446744073709551616.0) {
    n = UINT64_MAX;
  } else {
    n = static_cast<std::uint64_t>(value);
  }
  if (static_cast<double>(n) == value && std::trunc(value) == value) return n;
  return Error::plain("Floating point value '" + float_text(value) +
                      "' cannot be represented as a pointer-sized integer");
}

}  // namespace tw
