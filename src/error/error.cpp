/*
 * Converts between signed 64-bit integers and doubles, and from doubles to unsigned 64-bit
 * integers, failing with a message that names the value whenever the conversion would change it.
 */
#include "error/error.hpp"

#include <cmath>

#include "util/float_cast.hpp"
#include "util/float_text.hpp"

namespace tw {

Result<double> int_to_float(std::int64_t value) {
  // The round trip catches lost precision: 2**53 + 1 rounds to 2**53 as a double, which truncates
  // back to a different integer, so the conversion fails.
  double f = static_cast<double>(value);
  // 2**63 itself is out of range for int64: the conversion back saturates.
  if (saturating_trunc<std::int64_t>(f) == value) return f;
  return Error::modeling("Integer value '" + std::to_string(value) +
                         "' cannot be represented as a 64-bit floating point number");
}

Result<std::uint64_t> truncate_to_usize(double value) {
  if (std::optional<std::uint64_t> n = exact_integer<std::uint64_t>(value)) return *n;
  return Error::plain("Floating point value '" + float_text(value) +
                      "' cannot be represented as a pointer-sized integer");
}

}  // namespace tw
