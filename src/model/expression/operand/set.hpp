#pragma once
// What an element ranges over: a half-open range of two scalar expressions,
// or a placeholder, element or subscript of dimension one or more.
#include <cstdint>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

// The interval [start, end). Neither bound holds a decision variable, and
// two literal bounds are in increasing order.
struct Range {
  Expression start;
  Expression end;

  static Result<Range> try_new(Expression start, Expression end);
  // [0, operand) for a scalar operand; the operand's checked conversion into
  // an expression decides whether it is one.
  static Result<Range> zero_to(Expression operand);

  friend bool operator==(const Range& a, const Range& b) { return a.start == b.start && a.end == b.end; }
};

// The kinds in variant order; the order is part of equality.
enum class SetKind : std::uint8_t { Range = 0, Placeholder = 1, Element = 2, Subscript = 3 };

class Set {
 public:
  explicit Set(Range range) noexcept
      : kind_(SetKind::Range), first_(std::move(range.start)), second_(std::move(range.end)) {}

  // The operand itself when its dimensionality is one or more, else the
  // range [0, operand). `operand` is a placeholder, element or subscript.
  static Result<Set> try_from(Expression operand);
  // A set of an operand of `kind` (not Range) as it is, unchecked: for
  // values read back from elsewhere that were checked when first built.
  static Set of_operand(SetKind kind, Expression operand) noexcept { return Set(kind, std::move(operand)); }

  SetKind kind() const noexcept { return kind_; }
  // Range bounds; only for a range.
  const Expression& start() const noexcept { return first_; }
  const Expression& end() const noexcept { return second_; }
  // The placeholder, element or subscript; only for those kinds.
  const Expression& operand() const noexcept { return first_; }
  // 1 for a range, else the operand's dimensionality.
  std::uint64_t ndim() const noexcept;

  // The handles compared, hashed and walked, in walk order.
  void children(std::vector<const TreeRef*>& out) const {
    out.push_back(&first_);
    if (kind_ == SetKind::Range) out.push_back(&second_);
  }

 private:
  Set(SetKind kind, Expression operand) noexcept
      : kind_(kind), first_(std::move(operand)), second_(Expression::integer(0)) {}

  SetKind kind_;
  Expression first_;
  Expression second_;
};

}  // namespace tw

#include "print/print_mode.hpp"

namespace tw {

// "[start..end)" in Str mode, "(start, end)" with both bounds in the other
// modes; each bound through the printer's Expression entry (printer.cpp).
std::string range_text(const Expression& start, const Expression& end, PrintMode mode);

}  // namespace tw
