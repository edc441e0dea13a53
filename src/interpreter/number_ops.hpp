#pragma once
// The arithmetic of evaluation on numbers, shared by the general path and
// the fast fold so that both compute every bit alike.
#include <cmath>
#include <cstdint>

#include "error/error.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "util/float_cast.hpp"

namespace tw {

// No domain checks: a logarithm of 0 is -inf, of a negative number NaN.
inline double apply_unary(UnaryOpKind kind, double x) noexcept {
  switch (kind) {
    case UnaryOpKind::Abs: return std::fabs(x);
    case UnaryOpKind::Ceil: return std::ceil(x);
    case UnaryOpKind::Floor: return std::floor(x);
    case UnaryOpKind::Ln: return std::log(x);
    case UnaryOpKind::Log10: return std::log10(x);
    case UnaryOpKind::Log2: return std::log2(x);
  }
  return x;
}

// A fold over terms left to right. Min and max take a term only when it is
// below (above) the running value, so NaN terms are skipped; an empty sum
// is -0.0.
inline double fold_start(CommutativeOpKind kind) noexcept {
  switch (kind) {
    case CommutativeOpKind::Add: return -0.0;
    case CommutativeOpKind::Mul: return 1.0;
    case CommutativeOpKind::Min: return INFINITY;
    case CommutativeOpKind::Max: return -INFINITY;
  }
  return 0.0;
}

inline double fold_step(CommutativeOpKind kind, double acc, double term) noexcept {
  switch (kind) {
    case CommutativeOpKind::Add: return acc + term;
    case CommutativeOpKind::Mul: return acc * term;
    case CommutativeOpKind::Min: return term < acc ? term : acc;
    case CommutativeOpKind::Max: return term > acc ? term : acc;
  }
  return acc;
}

// The index rule: negative and NaN are refused, the rest truncated toward
// zero, saturating at 2**64 - 1.
inline Result<std::uint64_t> to_index(double value) {
  if (value < 0.0 || value != value) return Error::of(ErrorClass::InterpreterError, "Subscript must be non-negative");
  return saturating_trunc<std::uint64_t>(value);
}

}  // namespace tw
