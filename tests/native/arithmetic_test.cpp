/*
 * Tests the expression builders add, sub and mul, and try_div, try_pow and try_mod, which return a
 * Result. Each case compares the built value with one made directly as a CommutativeOp or BinaryOp
 * whose terms are in the expected order, checking both structural identity and ==. The cases cover
 * literal folding and int64 overflow into floats, neutral operands, flattening of nested sums and
 * products, LaTeX-carrying operands kept opaque, and refusals with their class and message. They
 * also check that extending one value never changes another value that shares its nodes.
 */
#include "model/expression/arithmetic.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "test_nodes.hpp"

namespace {

using tw::BinaryOp;
using tw::BinaryOpKind;
using tw::CommutativeOp;
using tw::CommutativeOpKind;
using tw::ErrorClass;
using tw::Expression;
using tw::Rc;
using tw::Result;
using tw_test::decision_leaf;
using tw_test::describe;
using tw_test::identical;
using tw_test::leaf;
using tw_test::with_latex;

// 2^63 as a double: the float expected when an int64 result overflows, as in INT64_MAX + 1 or
// INT64_MIN - 1.
constexpr double kTwo63 = 9223372036854775808.0;

// One-letter builders for literals keep each table row on one line.
Expression I(std::int64_t v) { return Expression::integer(v); }
Expression F(double v) { return Expression::floating(v); }

// Expected values, built directly: every term in the given logical order.
Expression sum(std::vector<Expression> terms) {
  return Expression(Rc<CommutativeOp>::make(CommutativeOpKind::Add, std::move(terms)));
}
Expression prod(std::vector<Expression> terms) {
  return Expression(Rc<CommutativeOp>::make(CommutativeOpKind::Mul, std::move(terms)));
}
Expression pow_node(Expression base, Expression exponent) {
  return Expression(Rc<BinaryOp>::make(BinaryOpKind::Pow, std::move(base), std::move(exponent)));
}
Expression mod_node(Expression a, Expression b) {
  return Expression(Rc<BinaryOp>::make(BinaryOpKind::Mod, std::move(a), std::move(b)));
}

// Identity and operator== are separate comparisons, and each must agree. The failure message
// carries the label and both descriptions.
void expect_identical(const Expression& got, const Expression& want, const std::string& label) {
  EXPECT_TRUE(identical(got, want)) << label << ": got " << describe(got) << ", want " << describe(want);
  EXPECT_TRUE(got == want) << label << ": == disagrees with the term list";
}

// One table row: the value built by the code under test, and the value it must be identical to.
struct Case {
  const char* label;
  Expression got;
  Expression want;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_identical(c.got, c.want, c.label);
}

// Fresh leaves for each test. Only v is a decision leaf, so v stands in every case where decision
// variables are refused or tracked.
struct Operands {
  Expression x = leaf("x"), y = leaf("y"), z = leaf("z");
  Expression a = leaf("a"), b = leaf("b"), c = leaf("c"), d = leaf("d");
  Expression v = decision_leaf("v");
};

// Two literals fold to one. Integer overflow turns the result into a float, and a float operand
// makes the result a float even when it is whole, so 2 * 3.0 gives 6.0 and not 6.
TEST(Arithmetic, LiteralsFold) {
  check({
      {"2 + 3", add(I(2), I(3)), I(5)},
      {"2 + 0.5", add(I(2), F(0.5)), F(2.5)},
      {"INT64_MAX + 1", add(I(INT64_MAX), I(1)), F(kTwo63)},
      {"INT64_MIN - 1", sub(I(INT64_MIN), I(1)), F(-kTwo63)},
      {"INT64_MAX * 2", mul(I(INT64_MAX), I(2)), F(2 * kTwo63)},
      {"2 * 3", mul(I(2), I(3)), I(6)},
      {"2 * 3.0", mul(I(2), F(3.0)), F(6.0)},
      {"3 - 1.5", sub(I(3), F(1.5)), F(1.5)},
      {"1.5 - 3", sub(F(1.5), I(3)), F(-1.5)},
      {"3 - 5", sub(I(3), I(5)), I(-2)},
  });
}

TEST(Arithmetic, Add) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  // P has no LaTeX and is flattened into the sums around it, where S and T stay single terms.
  Expression S = with_latex(add(x, y), "S");
  Expression T = with_latex(add(z, I(4)), "T");
  Expression P = add(a, b);
  // Non-literal terms keep their order, and the folded literal goes last, so 1 + x gives [x, 1]. A
  // literal that folds to zero is dropped, as (x+1) + -1 gives x. When only one side is a plain
  // sum, its terms come first on whichever side it stands, so x + (y+z+1) gives [y, z, x, 1].
  check({
      {"x + 0", add(x, I(0)), x},
      {"0 + x", add(I(0), x), x},
      {"x + 0.0", add(x, F(0.0)), x},
      {"x + -0.0", add(x, F(-0.0)), x},
      {"x + y", add(x, y), sum({x, y})},
      {"1 + x", add(I(1), x), sum({x, I(1)})},
      {"x + 2.5", add(x, F(2.5)), sum({x, F(2.5)})},
      {"(x+1) + 2", add(add(x, I(1)), I(2)), sum({x, I(3)})},
      {"(x+1) + 0.5", add(add(x, I(1)), F(0.5)), sum({x, F(1.5)})},
      {"2 + (x+1)", add(I(2), add(x, I(1))), sum({x, I(3)})},
      {"(x+1) + -1", add(add(x, I(1)), I(-1)), x},
      {"(x+1) + -1.0", add(add(x, I(1)), F(-1.0)), x},
      {"(x+2) + (y+3)", add(add(x, I(2)), add(y, I(3))), sum({x, y, I(5)})},
      {"(x+y) + (z+1)", add(add(x, y), add(z, I(1))), sum({x, y, z, I(1)})},
      {"(x+1) + (y+z)", add(add(x, I(1)), add(y, z)), sum({x, y, z, I(1)})},
      {"(x+1) + (y+-1)", add(add(x, I(1)), add(y, I(-1))), sum({x, y})},
      {"x + (y+z+1)", add(x, add(add(y, z), I(1))), sum({y, z, x, I(1)})},
      {"(y+z+1) + x", add(add(add(y, z), I(1)), x), sum({y, z, x, I(1)})},
      {"P + P", add(P, P), sum({a, b, a, b})},
      {"(P+c) + P", add(add(P, c), P), sum({a, b, c, a, b})},
      // A sum carrying LaTeX is one opaque term.
      {"S + z", add(S, z), sum({S, z})},
      {"z + S", add(z, S), sum({z, S})},
      {"2 + S", add(I(2), S), sum({S, I(2)})},
      {"S + 2", add(S, I(2)), sum({S, I(2)})},
      {"S + T", add(S, T), sum({S, T})},
      {"P + S", add(P, S), sum({a, b, S})},
      {"S + P", add(S, P), sum({a, b, S})},
      {"(a+1) + S", add(add(a, I(1)), S), sum({a, S, I(1)})},
  });
}

// Subtraction adds the right side times -1. A literal is negated into the sum, so x - 3 gives [x,
// -3], and a product's leading literal is negated, so x - 2*y gives [x, -2*y]. 0 - 0.0 gives the
// integer 0, because a zero subtrahend returns the left side unchanged.
TEST(Arithmetic, Sub) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  check({
      {"x - 0", sub(x, I(0)), x},
      {"x - 0.0", sub(x, F(0.0)), x},
      {"0 - 0.0", sub(I(0), F(0.0)), I(0)},
      {"0 - x", sub(I(0), x), prod({I(-1), x})},
      {"x - y", sub(x, y), sum({x, prod({I(-1), y})})},
      {"x - 3", sub(x, I(3)), sum({x, I(-3)})},
      {"x - 2*y", sub(x, mul(I(2), y)), sum({x, prod({I(-2), y})})},
      {"(x+1) - 1", sub(add(x, I(1)), I(1)), x},
  });
}

// A literal factor goes first and folds with other literals. A zero literal turns the whole
// product into the integer 0, even when the zero is 0.0 or the other side carries LaTeX. A literal
// one alone is dropped, but a one that comes from folding stays, so (2*x) * 0.5 gives [1.0, x].
TEST(Arithmetic, Mul) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  Expression M = with_latex(mul(x, y), "M");
  Expression P = mul(a, b);
  // When the right product has a literal, its other terms follow the left's with its last term
  // moved into the literal's place. So (3*a) * (2*b*c*d) expects [6, a, d, b, c]. Powers with the
  // same base add their exponents, but x**2 * x stays two factors.
  check({
      {"0 * x", mul(I(0), x), I(0)},
      {"x * 0.0", mul(x, F(0.0)), I(0)},
      {"0 * M", mul(I(0), M), I(0)},
      {"1 * x", mul(I(1), x), x},
      {"x * 1.0", mul(x, F(1.0)), x},
      {"x * 2", mul(x, I(2)), prod({I(2), x})},
      {"x * y", mul(x, y), prod({x, y})},
      {"x * x", mul(x, x), prod({x, x})},
      {"(2*x) * 3", mul(mul(I(2), x), I(3)), prod({I(6), x})},
      {"3 * (2*x)", mul(I(3), mul(I(2), x)), prod({I(6), x})},
      {"(2*x) * 0.5", mul(mul(I(2), x), F(0.5)), prod({F(1.0), x})},
      {"(-1) * (-1*x)", mul(I(-1), mul(I(-1), x)), prod({I(1), x})},
      {"(2*x) * (3*y)", mul(mul(I(2), x), mul(I(3), y)), prod({I(6), x, y})},
      {"(3*a) * (2*b*c*d)", mul(mul(I(3), a), mul(mul(mul(I(2), b), c), d)), prod({I(6), a, d, b, c})},
      {"(a*b) * (2*c*d)", mul(P, mul(mul(I(2), c), d)), prod({I(2), a, b, d, c})},
      {"(2*a) * (b*c)", mul(mul(I(2), a), mul(b, c)), prod({I(2), a, b, c})},
      {"x * (a*b)", mul(x, P), prod({a, b, x})},
      {"(2*a*b*c) * (2*a*b)", mul(mul(mul(mul(I(2), a), b), c), mul(mul(I(2), a), b)), prod({I(4), a, b, c, b, a})},
      {"(a*b) * x", mul(P, x), prod({a, b, x})},
      {"x**2 * x**3", mul(pow_node(x, I(2)), pow_node(x, I(3))), pow_node(x, I(5))},
      {"x**2 * x**0.5", mul(pow_node(x, I(2)), pow_node(x, F(0.5))), pow_node(x, F(2.5))},
      {"x**2 * y**2", mul(pow_node(x, I(2)), pow_node(y, I(2))), prod({pow_node(x, I(2)), pow_node(y, I(2))})},
      {"x**2 * x", mul(pow_node(x, I(2)), x), prod({pow_node(x, I(2)), x})},
      {"x * x**2", mul(x, pow_node(x, I(2))), prod({x, pow_node(x, I(2))})},
      // A product carrying LaTeX is one opaque term.
      {"M * 2", mul(M, I(2)), prod({I(2), M})},
      {"2 * M", mul(I(2), M), prod({I(2), M})},
      {"M * z", mul(M, z), prod({M, z})},
      {"z * M", mul(z, M), prod({z, M})},
      {"P * M", mul(P, M), prod({a, b, M})},
      {"M * P", mul(M, P), prod({a, b, M})},
      {"(2*a) * M", mul(mul(I(2), a), M), prod({I(2), a, M})},
  });
}

// A result that comes back unchanged is the operand itself, not a copy.
TEST(Arithmetic, NeutralOperandIsReturnedItself) {
  // Node addresses, not structure, are compared, which shows the operand was passed through and
  // not rebuilt.
  Expression x = leaf("x");
  const std::pair<const char*, Expression> cases[] = {
      {"x + 0", add(x, I(0))},           {"0 + x", add(I(0), x)},   {"x - 0", sub(x, I(0))},
      {"1 * x", mul(I(1), x)},           {"x * 1.0", mul(x, F(1.0))},
      {"(x+1) + -1", add(add(x, I(1)), I(-1))},
  };
  for (const auto& [label, got] : cases) {
    // node() is compared only after the result is known not to be a number.
    ASSERT_FALSE(got.is_number()) << label;
    EXPECT_EQ(&got.node(), &x.node()) << label;
  }
}

// An expected refusal: the Result must fail with exactly this class and message.
struct ErrCase {
  const char* label;
  Result<Expression> got;
  ErrorClass cls;
  std::string message;
};

// The first case that unexpectedly succeeds ends the test, printing the value it produced.
void check_errors(std::vector<ErrCase>& cases) {
  for (ErrCase& c : cases) {
    ASSERT_FALSE(c.got.ok()) << c.label << ": got " << describe(c.got.value());
    EXPECT_EQ(c.got.error().cls, c.cls) << c.label;
    EXPECT_EQ(c.got.error().message, c.message) << c.label;
  }
}

struct OkCase {
  const char* label;
  Result<Expression> got;
  Expression want;
};

// The first unexpected failure ends the test, printing its message before value() is read.
void check_ok(std::vector<OkCase>& cases) {
  for (OkCase& c : cases) {
    ASSERT_TRUE(c.got.ok()) << c.label << ": " << c.got.error().message;
    expect_identical(c.got.value(), c.want, c.label);
  }
}

constexpr ErrorClass kZero = ErrorClass::ZeroDivisionError;
constexpr ErrorClass kModeling = ErrorClass::ModelingError;
const std::string kPositivePower = "a decision variable can be raised to only a positive power";

// Dividing by a decision expression is refused with the power message, since the divisor would be
// raised to -1. An exponent on a decision base must be a positive literal, so both zeros and the
// leaf p are refused. An exponent that contains a decision variable is refused on any base. A zero
// base with a negative exponent raises ZeroDivisionError, and -0.0 counts as negative here.
TEST(Arithmetic, DivPowModRefusals) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  std::vector<ErrCase> cases;
  cases.push_back({"x / 0", try_div(x, I(0)), kZero, "division by zero"});
  cases.push_back({"x / 0.0", try_div(x, F(0.0)), kZero, "division by zero"});
  cases.push_back({"x / v", try_div(x, v), kModeling, kPositivePower});
  cases.push_back({"v ** 0", try_pow(v, I(0)), kModeling, kPositivePower});
  cases.push_back({"v ** -1", try_pow(v, I(-1)), kModeling, kPositivePower});
  cases.push_back({"v ** -0.0", try_pow(v, F(-0.0)), kModeling, kPositivePower});
  cases.push_back({"v ** 0.0", try_pow(v, F(0.0)), kModeling, kPositivePower});
  cases.push_back({"v ** p", try_pow(v, leaf("p")), kModeling, kPositivePower});
  cases.push_back({"(v+1) ** -1", try_pow(add(v, I(1)), I(-1)), kModeling, kPositivePower});
  cases.push_back({"2 ** v", try_pow(I(2), v), kModeling, "the exponent contains a decision variable"});
  cases.push_back({"x ** (2*v)", try_pow(x, mul(I(2), v)), kModeling, "the exponent contains a decision variable"});
  cases.push_back({"0 ** -1", try_pow(I(0), I(-1)), kZero, "zero cannot be raised to a negative power"});
  cases.push_back({"0.0 ** -0.0", try_pow(F(0.0), F(-0.0)), kZero, "zero cannot be raised to a negative power"});
  cases.push_back({"7 % 0", try_mod(I(7), I(0)), kZero, "modulo by zero"});
  cases.push_back({"7 % 0.0", try_mod(I(7), F(0.0)), kZero, "modulo by zero"});
  cases.push_back({"v % 2", try_mod(v, I(2)), kModeling, "the modulo op contains a decision variable"});
  cases.push_back({"2 % v", try_mod(I(2), v), kModeling, "the modulo op contains a decision variable"});
  check_errors(cases);
}

// Division becomes a product with the divisor raised to -1 and is never evaluated, even for 6 / 3.
// Powers and modulo of literals also stay as nodes, as with 2 ** 3. x ** -1 is accepted because x
// is not a decision leaf.
TEST(Arithmetic, DivPowModResults) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  std::vector<OkCase> cases;
  cases.push_back({"6 / 3", try_div(I(6), I(3)), prod({I(6), pow_node(I(3), I(-1))})});
  cases.push_back({"x / y", try_div(x, y), prod({x, pow_node(y, I(-1))})});
  cases.push_back({"v / 2", try_div(v, I(2)), prod({v, pow_node(I(2), I(-1))})});
  cases.push_back({"v ** 2", try_pow(v, I(2)), pow_node(v, I(2))});
  cases.push_back({"v ** 0.5", try_pow(v, F(0.5)), pow_node(v, F(0.5))});
  cases.push_back({"x ** -1", try_pow(x, I(-1)), pow_node(x, I(-1))});
  cases.push_back({"0 ** 2", try_pow(I(0), I(2)), pow_node(I(0), I(2))});
  cases.push_back({"2 ** 3", try_pow(I(2), I(3)), pow_node(I(2), I(3))});
  cases.push_back({"7 % 3", try_mod(I(7), I(3)), mod_node(I(7), I(3))});
  cases.push_back({"x % 3", try_mod(x, I(3)), mod_node(x, I(3))});
  check_ok(cases);
}

// The list builders fold every literal into one, placed last in a sum and first in a product, and
// drop it when it is the identity. An empty or one-term node is kept as a node and not unwrapped.
// Unlike binary mul, mul [0, x] keeps the zero as a factor.
TEST(Builders, SumAndProduct) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  auto add_of = [](std::vector<Expression> t) { return Expression(CommutativeOp::add(t)); };
  auto mul_of = [](std::vector<Expression> t) { return Expression(CommutativeOp::mul(t)); };
  check({
      {"add [x, 2, y, 3]", add_of({x, I(2), y, I(3)}), sum({x, y, I(5)})},
      {"add [2.5, x]", add_of({F(2.5), x}), sum({x, F(2.5)})},
      {"add [1, 2.5]", add_of({I(1), F(2.5)}), sum({F(3.5)})},
      {"add [1, -1, x]", add_of({I(1), I(-1), x}), sum({x})},
      {"add []", add_of({}), sum({})},
      {"add [x, 0.0]", add_of({x, F(0.0)}), sum({x})},
      {"add [x, -0.0]", add_of({x, F(-0.0)}), sum({x})},
      {"add [x, INT64_MAX, 1]", add_of({x, I(INT64_MAX), I(1)}), sum({x, F(kTwo63)})},
      {"mul [x, 2, 3]", mul_of({x, I(2), I(3)}), prod({I(6), x})},
      {"mul [1, x]", mul_of({I(1), x}), prod({x})},
      {"mul [1.0, x]", mul_of({F(1.0), x}), prod({x})},
      {"mul [0, x]", mul_of({I(0), x}), prod({I(0), x})},
      {"mul [x, 2, 0.5]", mul_of({x, I(2), F(0.5)}), prod({x})},
  });
}

// Sharing: every value built along the way keeps its own terms.

// Builds s_k = op(s_{k-1}, t_k), keeping every s_k, where t_k is a literal
// when k % 3 == 2 and a leaf otherwise; `want(k, extra)` is the expected s_k
// with the leaves in `extra` added last.
void check_chain(Expression (*op)(Expression, Expression), Expression literal,
                 const std::function<Expression(std::size_t, std::vector<Expression>)>& want) {
  // Each step extends a value that the chain still holds, so later steps must not change earlier
  // ones.
  constexpr std::size_t kSteps = 300;
  auto term = [&](std::size_t k) { return k % 3 == 2 ? literal : leaf("t" + std::to_string(k)); };
  std::vector<Expression> chain{term(0)};
  for (std::size_t k = 1; k < kSteps; ++k) chain.push_back(op(chain.back(), term(k)));
  for (std::size_t k = 1; k < kSteps; ++k) {
    ASSERT_TRUE(identical(chain[k], want(k, {}))) << "s_" << k << " = " << describe(chain[k]);
  }
  // Extending a value in the middle, held elsewhere or moved in, leaves its
  // neighbours alone.
  Expression branched = op(chain[100], leaf("w"));
  Expression moved = op(std::move(chain[200]), leaf("w"));
  for (std::size_t k = 1; k < kSteps; ++k) {
    if (k == 200) continue;
    ASSERT_TRUE(identical(chain[k], want(k, {}))) << "s_" << k << " after branching: " << describe(chain[k]);
  }
  EXPECT_TRUE(identical(branched, want(100, {leaf("w")}))) << describe(branched);
  EXPECT_TRUE(identical(moved, want(200, {leaf("w")}))) << describe(moved);
}

// Lists the leaves t_i for i up to k, skipping the indices where i % 3 == 2 held literals, then
// the extra leaves. For k = 5 that is t0, t1, t3, t4.
std::vector<Expression> leaves_up_to(std::size_t k, std::vector<Expression> extra) {
  std::vector<Expression> out;
  for (std::size_t i = 0; i <= k; ++i) {
    if (i % 3 != 2) out.push_back(leaf("t" + std::to_string(i)));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

TEST(Sharing, SumChainKeepsEveryPrefix) {
  check_chain(tw::add, I(2), [](std::size_t k, std::vector<Expression> extra) {
    std::vector<Expression> terms = leaves_up_to(k, std::move(extra));
    // Literals sit at k = 2, 5, 8 and so on, so s_k holds (k + 1) / 3 of them. For k = 5 that is
    // two, which fold to 4.
    std::int64_t literals = static_cast<std::int64_t>((k + 1) / 3);
    if (literals > 0) terms.push_back(I(2 * literals));
    return sum(std::move(terms));
  });
}

TEST(Sharing, ProductChainKeepsEveryPrefix) {
  check_chain(tw::mul, I(-1), [](std::size_t k, std::vector<Expression> extra) {
    std::vector<Expression> terms = leaves_up_to(k, std::move(extra));
    // Each literal is -1, so an even count folds to 1 and an odd count to -1. s_1 has no literal
    // and no leading factor.
    std::size_t literals = (k + 1) / 3;
    // A one produced by merging stays.
    if (literals > 0) terms.insert(terms.begin(), I(literals % 2 == 0 ? 1 : -1));
    return prod(std::move(terms));
  });
}

// Each operand is built twice: once for the operation, once to compare with
// afterwards.
TEST(Sharing, OperandsAreUnchanged) {
  using Make = std::function<Expression()>;
  using Op = std::function<Expression(Expression, Expression)>;
  // Wraps a Result-returning operation as an Op. value() is read without a check, so each case
  // that uses it must succeed.
  auto binary = [](Result<Expression> (*f)(Expression, Expression)) {
    return Op([f](Expression p, Expression q) { return f(std::move(p), std::move(q)).value(); });
  };
  const Make x = [] { return leaf("x"); };
  const Make two = [] { return I(2); };
  const Make sum_ab = [] { return add(leaf("a"), leaf("b")); };
  const Make sum_ab1 = [] { return add(add(leaf("a"), leaf("b")), I(1)); };
  const Make sum_c3 = [] { return add(leaf("c"), I(3)); };
  const Make sum_m1 = [] { return add(leaf("c"), I(-1)); };
  const Make prod_2ab = [] { return mul(mul(I(2), leaf("a")), leaf("b")); };
  const Make prod_3cde = [] { return mul(mul(mul(I(3), leaf("c")), leaf("d")), leaf("e")); };
  const Make latex_sum = [] { return with_latex(add(leaf("s"), leaf("t")), "S"); };
  const Make latex_prod = [] { return with_latex(mul(leaf("s"), leaf("t")), "M"); };
  const Make power = [] { return pow_node(leaf("x"), I(2)); };
  struct OpCase {
    const char* label;
    Op op;
    Make left, right;
  };
  const OpCase cases[] = {
      {"P + x", tw::add, sum_ab, x},
      {"x + P", tw::add, x, sum_ab},
      {"P + 2", tw::add, sum_ab1, two},
      {"2 + P", tw::add, two, sum_ab1},
      {"(a+1) + (c+-1)", tw::add, [] { return add(leaf("a"), I(1)); }, sum_m1},
      {"P + Q", tw::add, sum_ab1, sum_c3},
      {"P + S", tw::add, sum_ab1, latex_sum},
      {"S + P", tw::add, latex_sum, sum_ab},
      {"P - Q", tw::sub, sum_ab1, sum_c3},
      {"P * x", tw::mul, prod_2ab, x},
      {"x * P", tw::mul, x, prod_2ab},
      {"P * 2", tw::mul, prod_2ab, two},
      {"2 * P", tw::mul, two, prod_2ab},
      {"P * Q", tw::mul, prod_2ab, prod_3cde},
      {"P * M", tw::mul, prod_2ab, latex_prod},
      {"x**2 * x**2", tw::mul, power, power},
      {"P / Q", binary(tw::try_div), prod_2ab, sum_c3},
      {"P ** 2", binary(tw::try_pow), prod_2ab, two},
  };
  for (const OpCase& c : cases) {
    Expression left = c.left();
    Expression right = c.right();
    // The held values are passed by copy, so the operation receives handles that share nodes with
    // left and right. Those handles must stay unchanged.
    Expression result = c.op(left, right);
    EXPECT_TRUE(identical(left, c.left())) << c.label << ": left became " << describe(left);
    EXPECT_TRUE(identical(right, c.right())) << c.label << ": right became " << describe(right);
    // Extending the result again leaves the first result alone.
    Expression snapshot = c.op(c.left(), c.right());
    Expression again = c.op(result, c.right());
    EXPECT_TRUE(identical(result, snapshot)) << c.label << ": result became " << describe(result);
  }
}

// A value moved into an operation may share its term storage with a longer
// value built from it earlier; that longer value keeps its terms.
TEST(Sharing, MovedOperandLeavesLongerCopiesAlone) {
  Expression p = mul(mul(I(2), leaf("b")), leaf("c"));  // [2, b, c]
  Expression longer_p = mul(p, leaf("d"));             // [2, b, c, d]
  // The merge folds p's literal 2 into the 3 to make 6, which reorders p's terms to [c, b].
  // longer_p must still read [2, b, c, d] afterwards.
  Expression merged = mul(mul(I(3), leaf("a")), std::move(p));
  expect_identical(merged, prod({I(6), leaf("a"), leaf("c"), leaf("b")}), "(3*a) * moved (2*b*c)");
  expect_identical(longer_p, prod({I(2), leaf("b"), leaf("c"), leaf("d")}), "2*b*c*d after the move");

  Expression s = add(add(leaf("b"), leaf("c")), I(1));  // [b, c, 1]
  Expression longer_s = add(s, leaf("d"));              // [b, c, d, 1]
  // Appending e to the moved s places it before the literal 1. longer_s, built from the same s,
  // must keep d in that place instead.
  Expression joined = add(std::move(s), leaf("e"));
  expect_identical(joined, sum({leaf("b"), leaf("c"), leaf("e"), I(1)}), "moved (b+c+1) + e");
  expect_identical(longer_s, sum({leaf("b"), leaf("c"), leaf("d"), I(1)}), "b+c+d+1 after the move");
}

// has_decision_var must carry through each way of combining terms: adding on either side, nesting
// in a sum or product, negating by sub, and raising to a power. The last checks show that
// combining plain values never sets it.
TEST(Sharing, DecisionVarIsTracked) {
  Operands o;
  auto [x, y, z, a, b, c, d, v] = o;
  Expression plain_sum = add(x, y);
  Expression plain_prod = mul(I(2), x);
  const std::pair<const char*, Expression> with_var[] = {
      {"(x+y) + v", add(plain_sum, v)},
      {"v + (x+y)", add(v, plain_sum)},
      {"(x+y) + (v+z)", add(plain_sum, add(v, z))},
      {"(x+y) - v", sub(plain_sum, v)},
      {"(2*x) * v", mul(plain_prod, v)},
      {"(2*x) * (3*v*z)", mul(plain_prod, mul(mul(I(3), v), z))},
      {"(x+y) + v**2", add(plain_sum, pow_node(v, I(2)))},
  };
  for (const auto& [label, e] : with_var) EXPECT_TRUE(e.has_decision_var()) << label;
  EXPECT_FALSE(plain_sum.has_decision_var());
  EXPECT_FALSE(plain_prod.has_decision_var());
  EXPECT_FALSE(add(plain_sum, mul(plain_prod, z)).has_decision_var());
}

}  // namespace
