/*
 * Builds arithmetic nodes while folding them. add and mul fold two numbers into one literal, drop
 * identities, flatten sums into sums and products into products, and merge literals into a node's
 * literal slot. sub becomes add with -1 times the right side, and try_div becomes mul by try_pow
 * of the divisor to -1. try_pow and try_mod refuse decision variables in the exponent or in any
 * modulo operand, and refuse zero divisors. Nodes carrying user LaTeX are never merged into, so
 * their LaTeX stays with them.
 */
#include "model/expression/arithmetic.hpp"

#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"

namespace tw {

namespace {

// A literal and a subscript never count as carrying LaTeX.
bool carries_latex(const Expression& e) {
  // A null pointer means the node kind has no LaTeX slot; an empty optional means the slot is
  // there but unset.
  const std::optional<std::string>* latex = e.custom_latex();
  return latex != nullptr && latex->has_value();
}

bool is_plain(const Expression& e, CommutativeOpKind kind) {
  // Only a node of the right kind without LaTeX counts as plain, and only plain nodes are
  // flattened into.
  return e.code() == NodeCode::CommutativeOp && e.as<CommutativeOp>().kind() == kind && !carries_latex(e);
}
bool is_plain_sum(const Expression& e) { return is_plain(e, CommutativeOpKind::Add); }
bool is_plain_product(const Expression& e) { return is_plain(e, CommutativeOpKind::Mul); }

bool is_power(const Expression& e) {
  return e.code() == NodeCode::BinaryOp && e.as<BinaryOp>().kind() == BinaryOpKind::Pow;
}

// A sum of one logical term is that term.
Expression collapse(Expression sum) {
  const auto& node = sum.as<CommutativeOp>();
  // Example: add(1, x + -1) merges the literals to 0, which is dropped, leaving a sum holding only
  // x, which collapse returns as x.
  if (node.size() == 1) return Expression(node.term(0));
  return sum;
}

// Merges a literal into a sum's literal; a zero result is dropped.
void add_literal(CommutativeOp& sum, NumericValue value) {
  std::optional<NumericValue> current = sum.literal();
  NumericValue merged = current ? literal_sum(*current, value) : value;
  sum.set_literal(merged.is_zero() ? std::nullopt : std::optional{merged});
}

// Merges a literal into a product's leading literal; every result stays.
void mul_literal(CommutativeOp& product, NumericValue value) {
  std::optional<NumericValue> current = product.literal();
  // Unlike sums, a literal of 1 is kept: mul(2, 0.5 * x) leaves a product with literal 1 and
  // factor x.
  product.set_literal(current ? literal_product(*current, value) : value);
}

Expression new_sum(std::vector<Expression> terms) { return Expression(CommutativeOp::add(std::move(terms))); }
Expression new_product(std::vector<Expression> terms) { return Expression(CommutativeOp::mul(std::move(terms))); }

// A sum or product of two terms: with no literal to fold, the node holds
// them as they stand, without a list made first.
Expression new_pair(CommutativeOpKind kind, Expression a, Expression b) {
  if (!a.is_number() && !b.is_number())
    return Expression(Rc<CommutativeOp>::make(kind, std::move(a), std::move(b)));
  return kind == CommutativeOpKind::Add ? new_sum({std::move(a), std::move(b)})
                                        : new_product({std::move(a), std::move(b)});
}

Expression pushed(Expression list, Expression term) {
  list.mutable_as<CommutativeOp>().push_term(std::move(term));
  return list;
}

// A positive exponent: an integer of at least 1, or a float that is neither
// zero nor has its sign bit set.
bool is_positive_literal(const Expression& e) {
  if (!e.is_number()) return false;
  NumericValue v = e.number();
  // Examples: 2 passes, 0 fails, 0.5 passes, 0.0 fails, and -0.0 fails through its sign bit.
  return v.is_integer() ? v.as_integer() >= 1 : (v.as_float() != 0.0 && !v.sign_bit());
}

}  // namespace

Expression add(Expression a, Expression b) {
  // Example: add(2, 3) gives the literal 5.
  if (a.is_number() && b.is_number()) return Expression(literal_sum(a.number(), b.number()));
  if (a.is_zero_literal()) return b;
  if (b.is_zero_literal()) return a;
  // A term that carries LaTeX stays one opaque term, never merged into. (A
  // literal beside it ends up last either way: the builder moves it there.)
  if (is_plain_sum(a) && carries_latex(b)) return pushed(std::move(a), std::move(b));
  if (carries_latex(a) && is_plain_sum(b)) return pushed(std::move(b), std::move(a));
  if (carries_latex(a) || carries_latex(b)) return new_sum({a, b});
  // Example: add(3, x + 2) merges 3 into the sum's literal, giving x + 5.
  if (a.is_number() && is_plain_sum(b)) {
    add_literal(b.mutable_as<CommutativeOp>(), a.number());
    return collapse(std::move(b));
  }
  if (is_plain_sum(a) && b.is_number()) {
    add_literal(a.mutable_as<CommutativeOp>(), b.number());
    return collapse(std::move(a));
  }
  // Example: (x + 1) + (y + -1): both literals are taken out, y is appended to the left sum, and
  // their total 0 is dropped, giving x + y.
  if (is_plain_sum(a) && is_plain_sum(b)) {
    auto& left = a.mutable_as<CommutativeOp>();
    const auto& right = b.as<CommutativeOp>();
    std::optional<NumericValue> l = left.literal();
    std::optional<NumericValue> r = right.literal();
    left.set_literal(std::nullopt);
    left.append_rest_of(right);
    if (l && r) {
      l = literal_sum(*l, *r);
    } else if (r) {
      l = r;
    }
    left.set_literal(l && !l->is_zero() ? l : std::nullopt);
    return collapse(std::move(a));
  }
  if (is_plain_sum(a)) return pushed(std::move(a), std::move(b));
  if (is_plain_sum(b)) return pushed(std::move(b), std::move(a));
  // The literal goes last: add(2, x) builds a sum x + 2.
  if (a.is_number()) return new_sum({b, a});
  return new_pair(CommutativeOpKind::Add, std::move(a), std::move(b));
}

Expression sub(Expression a, Expression b) {
  // a - 0 returns a unchanged, except when a is itself a zero literal, which gives the integer 0.
  if (b.is_zero_literal()) return a.is_zero_literal() ? Expression::integer(0) : a;
  if (a.is_zero_literal()) return mul(Expression::integer(-1), std::move(b));
  // With any non-number side, x - y is stored as x + (-1 * y), so no subtraction node exists.
  if (!(a.is_number() && b.is_number())) return add(std::move(a), mul(Expression::integer(-1), std::move(b)));
  return Expression(literal_difference(a.number(), b.number()));
}

Expression mul(Expression a, Expression b) {
  if (a.is_number() && b.is_number()) return Expression(literal_product(a.number(), b.number()));
  // A zero literal discards the other side, even one holding decision variables.
  if (a.is_zero_literal() || b.is_zero_literal()) return Expression::integer(0);
  if (b.is_one_literal()) return a;
  if (a.is_one_literal()) return b;
  // A literal beside a LaTeX-carrying factor ends up first: the builder
  // moves it there.
  if (is_plain_product(a) && carries_latex(b)) return pushed(std::move(a), std::move(b));
  if (carries_latex(a) && is_plain_product(b)) return pushed(std::move(b), std::move(a));
  if (carries_latex(a) || carries_latex(b)) return new_product({a, b});
  if (a.is_number() && is_plain_product(b)) {
    mul_literal(b.mutable_as<CommutativeOp>(), a.number());
    return b;
  }
  // Powers of an equal base merge by adding exponents through add, so x**2 * x**3 gives x**5.
  if (is_power(a) && is_power(b) && a.as<BinaryOp>().left() == b.as<BinaryOp>().left()) {
    const auto& pa = a.as<BinaryOp>();
    const auto& pb = b.as<BinaryOp>();
    return Expression(Rc<BinaryOp>::make(BinaryOpKind::Pow, pa.left(), add(pa.right(), pb.right())));
  }
  if (is_plain_product(a) && b.is_number()) {
    mul_literal(a.mutable_as<CommutativeOp>(), b.number());
    return a;
  }
  if (is_plain_product(a) && is_plain_product(b)) {
    auto& right = b.mutable_as<CommutativeOp>();
    // b's leading literal is removed and merged into a's, so (2 * x) * (3 * y) gives 6 * x * y,
    // not a product holding 2 and 3 separately.
    std::optional<NumericValue> r = right.pop_product_literal();
    auto& left = a.mutable_as<CommutativeOp>();
    if (r) mul_literal(left, *r);
    left.append_rest_of(right);
    return a;
  }
  if (is_plain_product(a)) return pushed(std::move(a), std::move(b));
  if (is_plain_product(b)) return pushed(std::move(b), std::move(a));
  // The literal goes first: mul(x, 3) builds 3 * x.
  if (b.is_number()) return new_product({b, a});
  return new_pair(CommutativeOpKind::Mul, std::move(a), std::move(b));
}

Result<Expression> try_div(Expression a, Expression b) {
  // Tested before try_pow, which would otherwise report zero raised to a negative power, so a
  // division by zero keeps its own message.
  if (b.is_zero_literal()) return Error::of(ErrorClass::ZeroDivisionError, "division by zero");
  // A divisor holding a decision variable fails inside try_pow, since -1 is not a positive
  // exponent; 1 / x is therefore a modeling error.
  Result<Expression> reciprocal = try_pow(std::move(b), Expression::integer(-1));
  if (!reciprocal.ok()) return reciprocal;
  return mul(std::move(a), std::move(reciprocal).value());
}

Result<Expression> try_pow(Expression base, Expression exponent) {
  // The exponent is checked first, so x ** y with decision variables on both sides reports the
  // exponent.
  if (exponent.has_decision_var()) return Error::modeling("the exponent contains a decision variable");
  if (base.has_decision_var() && !is_positive_literal(exponent))
    return Error::modeling("a decision variable can be raised to only a positive power");
  // 0 ** -1 raises ZeroDivisionError, and so does 0 ** -0.0, whose sign bit is set.
  if (base.is_zero_literal() && exponent.is_number() && exponent.number().sign_bit())
    return Error::of(ErrorClass::ZeroDivisionError, "zero cannot be raised to a negative power");
  return Expression(Rc<BinaryOp>::make(BinaryOpKind::Pow, std::move(base), std::move(exponent)));
}

Result<Expression> try_mod(Expression a, Expression b) {
  if (a.has_decision_var() || b.has_decision_var())
    return Error::modeling("the modulo op contains a decision variable");
  // The decision-variable check comes first, so x % 0 reports the modeling error, not the division
  // by zero.
  if (b.is_zero_literal()) return Error::of(ErrorClass::ZeroDivisionError, "modulo by zero");
  return Expression(Rc<BinaryOp>::make(BinaryOpKind::Mod, std::move(a), std::move(b)));
}

}  // namespace tw
