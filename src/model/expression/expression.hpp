#pragma once
// Expression: the value type of every arithmetic expression. One of ten
// variants, in the order of NodeCode 0 to 9; a number literal is held inline,
// every other variant is a handle to its node (see node.hpp for sharing).
#include <utility>

#include "model/expression/node.hpp"

namespace tw {

class Expression : public TreeRef {
 public:
  explicit Expression(NumericValue value) noexcept : TreeRef(value) {}
  static Expression integer(std::int64_t v) noexcept { return Expression(NumericValue::integer(v)); }
  static Expression floating(double v) noexcept { return Expression(NumericValue::floating(v)); }
  template <class T>
  explicit Expression(const Rc<T>& node) noexcept : TreeRef(node.get()) {}

  bool is_zero_literal() const noexcept { return is_number() && number().is_zero(); }
  bool is_one_literal() const noexcept { return is_number() && number().is_one(); }

  friend bool operator==(const Expression& a, const Expression& b) { return tree_eq(a, b); }
};

struct ExpressionHash {
  std::size_t operator()(const Expression& e) const { return e.hash(); }
};

}  // namespace tw
