// Built with floating-point contraction off (CMakeLists.txt): every draw
// formula is evaluated as written, one rounding per operation, so a seed
// gives the same doubles on every compiler and target.
#include "generation/range.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "util/float_text.hpp"

namespace tw {

namespace {

using Size = std::uint64_t;
using Wide = unsigned __int128;
constexpr Size kSizeMax = std::numeric_limits<Size>::max();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double k2m52 = 0x1p-52;
constexpr double k2m53 = 0x1p-53;

Error empty_range() { return Error::value("cannot sample empty range"); }

// [0, 1) with the 52 high bits of one output.
double unit_52(Xoshiro256StarStar& rng) { return static_cast<double>(rng.next() >> 12) * k2m52; }

template <class T, class Write>
void append_bound(std::string& out, const PyBound<T>& bound, Write write) {
  using Kind = typename PyBound<T>::Kind;
  switch (bound.kind) {
    case Kind::Unbounded:
      out += "Unbounded";
      return;
    case Kind::Included:
      out += "Included(";
      break;
    case Kind::Excluded:
      out += "Excluded(";
      break;
  }
  write(out, bound.value);
  out += ')';
}

template <class Range, class Write>
std::string range_text(const char* type, const Range& range, Write write) {
  std::string out = type;
  out += " { start: ";
  append_bound(out, range.start, write);
  out += ", end: ";
  append_bound(out, range.end, write);
  out += " }";
  return out;
}

void write_size(std::string& out, Size x) { out += std::to_string(x); }

template <class Range>
Error invalid(const Range& range) {
  return Error::value("Invalid range: " + range.text());
}

// A uniform integer in [lo, hi] (lo <= hi) by widening multiplication,
// redrawing the outputs whose low product word falls in the biased zone.
Size uniform_inclusive(Xoshiro256StarStar& rng, Size lo, Size hi) {
  Size n = hi - lo + 1;
  if (n == 0) return rng.next();  // the whole 64-bit range
  const Size zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    Wide m = static_cast<Wide>(rng.next()) * n;
    if (static_cast<Size>(m) <= zone) return lo + static_cast<Size>(m >> 64);
  }
}

}  // namespace

Status PySizeRange::check() const {
  using Kind = SizeBound::Kind;
  if (start.kind == Kind::Unbounded || end.kind == Kind::Unbounded) return ok_status();
  if (end.kind == Kind::Included && end.value == kSizeMax) return ok_status();
  // The first integer in and the first one past the interval, in a width
  // where neither adjustment wraps.
  Wide lo = Wide{start.value} + (start.kind == Kind::Excluded ? 1 : 0);
  Wide hi = Wide{end.value} + (end.kind == Kind::Included ? 1 : 0);
  if (hi < lo) return invalid(*this);
  return ok_status();
}

Result<std::uint64_t> PySizeRange::sample(Xoshiro256StarStar& rng) const {
  using Kind = SizeBound::Kind;
  Size lo = 0;
  Size hi = kSizeMax;
  switch (start.kind) {
    case Kind::Unbounded:
      break;
    case Kind::Included:
      lo = start.value;
      break;
    case Kind::Excluded:
      if (start.value == kSizeMax) return empty_range();
      lo = start.value + 1;
      break;
  }
  switch (end.kind) {
    case Kind::Unbounded:
      break;
    case Kind::Included:
      hi = end.value;
      break;
    case Kind::Excluded:
      if (end.value == 0) return empty_range();
      hi = end.value - 1;
      break;
  }
  if (lo > hi) return empty_range();
  return uniform_inclusive(rng, lo, hi);
}

std::string PySizeRange::text() const { return range_text("PySizeRange", *this, write_size); }

Status PyValueRange::check() const {
  using Kind = ValueBound::Kind;
  if (start.kind == Kind::Unbounded || end.kind == Kind::Unbounded) return ok_status();
  if (!(end.value >= start.value)) return invalid(*this);
  return ok_status();
}

Result<double> PyValueRange::sample(Xoshiro256StarStar& rng) const {
  using Kind = ValueBound::Kind;
  const double a = start.value;
  const double b = end.value;
  switch (start.kind) {
    case Kind::Included:
      switch (end.kind) {
        case Kind::Included:
          if (a > b) return empty_range();
          return gen_closed_f64(rng, a, b);
        case Kind::Excluded:
          if (a >= b) return empty_range();
          return gen_closed_open_f64(rng, a, b);
        case Kind::Unbounded:
          return gen_closed_f64(rng, a, kMax);
      }
      break;
    case Kind::Excluded: {
      if (end.kind != Kind::Unbounded && a >= b) return empty_range();
      // t in (0, 1]; for two excluded ends, in (0, 1).
      double t;
      if (end.kind == Kind::Excluded) {
        t = static_cast<double>(rng.next() >> 12) * k2m52 + k2m53;
      } else {
        t = static_cast<double>((rng.next() >> 11) + 1) * k2m53;
      }
      const double top = end.kind == Kind::Unbounded ? kMax : b;
      return a * (1.0 - t) + top * t;
    }
    case Kind::Unbounded:
      switch (end.kind) {
        case Kind::Included:
          return gen_closed_f64(rng, -kMax, b);
        case Kind::Excluded:
          if (b == std::numeric_limits<double>::infinity()) return empty_range();
          return gen_closed_open_f64(rng, -kMax, b);
        case Kind::Unbounded:
          return static_cast<double>(rng.next() >> 11) * k2m53;
      }
      break;
  }
  return empty_range();
}

std::string PyValueRange::text() const { return range_text("PyValueRange", *this, append_sample_float_text); }

Result<double> gen_closed_f64(Xoshiro256StarStar& rng, double a, double b) {
  const double d = b - a;
  if (std::isfinite(d) && d < kMax) {
    if (!(a <= b)) return empty_range();
    constexpr double below_one = 1.0 - k2m52;
    // The largest scale whose top sample stays within b.
    double scale = d / below_one;
    while (scale * below_one + a > b) scale = std::nextafter(scale, -std::numeric_limits<double>::infinity());
    return unit_52(rng) * scale + a;
  }
  // Too wide for a difference: blend the ends, with 1 reachable.
  const double w = unit_52(rng) * (1.0 + k2m52);
  return w * b + (1.0 - w) * a;
}

Result<double> gen_closed_open_f64(Xoshiro256StarStar& rng, double a, double b) {
  const double d = b - a;
  if (std::isfinite(d) && d < kMax) {
    if (!(a < b)) return empty_range();
    // Rounding can land t * d + a on b; such draws are redrawn.
    for (;;) {
      double r = unit_52(rng) * d + a;
      if (r < b) return r;
    }
  }
  double t = unit_52(rng);
  while (t >= 1.0) t = unit_52(rng);
  return t * b + (1.0 - t) * a;
}

}  // namespace tw
