#pragma once
// Doubles as totally ordered keys, the way instance-data values compare
// and hash: NaN equals NaN, and -0.0 equals 0.0.
#include <bit>
#include <cstdint>

#include "util/hasher.hpp"

namespace tw {

inline bool total_float_eq(double a, double b) noexcept { return a == b || (a != a && b != b); }

inline void hash_total_float(Hasher& hasher, double value) noexcept {
  if (value != value) {
    hasher.write_u64(0x7FF8000000000000ull);
  } else {
    hasher.write_u64(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
  }
}

}  // namespace tw
