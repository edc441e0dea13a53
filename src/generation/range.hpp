#pragma once
// The intervals random generation draws from: PySizeRange for axis and
// list lengths (unsigned 64-bit), PyValueRange for element values
// (doubles). Nothing holds for an interval by construction: the range
// functions build reversed ones on request, conversion from Python refuses
// them (check), and a draw from an empty one fails.
#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "generation/random.hpp"

namespace tw {

template <class T>
struct PyBound {
  enum class Kind : std::uint8_t { Unbounded, Included, Excluded };
  Kind kind = Kind::Unbounded;
  T value{};

  static PyBound unbounded() noexcept { return {Kind::Unbounded, T{}}; }
  static PyBound included(T x) noexcept { return {Kind::Included, x}; }
  static PyBound excluded(T x) noexcept { return {Kind::Excluded, x}; }
  friend bool operator==(const PyBound&, const PyBound&) = default;
};

using SizeBound = PyBound<std::uint64_t>;
using ValueBound = PyBound<double>;

struct PySizeRange {
  SizeBound start;
  SizeBound end;

  // "Invalid range: PySizeRange { ... }" when the interval is reversed;
  // ends that meet ([3, 3), [3, 2], (3, 4)) pass and fail only when drawn.
  Status check() const;
  // A uniform size in the interval; "cannot sample empty range" when it
  // holds no integer.
  Result<std::uint64_t> sample(Xoshiro256StarStar& rng) const;
  // "PySizeRange { start: Included(5), end: Excluded(3) }"
  std::string text() const;
  friend bool operator==(const PySizeRange&, const PySizeRange&) = default;
};

struct PyValueRange {
  ValueBound start;
  ValueBound end;

  // Only an interval bounded at both ends is checked: end >= start, NaN
  // refused.
  Status check() const;
  // A half-bounded interval reaches to the largest finite double; an
  // unbounded one is [0, 1).
  Result<double> sample(Xoshiro256StarStar& rng) const;
  // "PyValueRange { start: Included(-1.0), end: Unbounded }"
  std::string text() const;
  friend bool operator==(const PyValueRange&, const PyValueRange&) = default;
};

// The two float samplers behind PyValueRange::sample, one fresh output of
// the generator per try.
Result<double> gen_closed_f64(Xoshiro256StarStar& rng, double a, double b);
Result<double> gen_closed_open_f64(Xoshiro256StarStar& rng, double a, double b);

}  // namespace tw
