// The decision-variable record: kind words, the constructors' bound checks,
// the division rules, indexing orders, bounds from subscripts and the
// slice-indexed variable.
#include <gtest/gtest.h>

#include <string>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"

namespace tw {
namespace {

// Builds a placeholder with the given number of dimensions and every other option left empty. The
// tests use it as a bound whose dimension count matters.
Expression placeholder(const char* name, std::uint64_t ndim) {
  return Expression(*Placeholder::try_new(name, ndim, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
}
// Makes an index element over the range 0 to `end`, used as a subscript.
Expression element(const char* name, std::int64_t end) {
  return Expression(*Element::try_new(name, Set(*Range::try_new(Expression::integer(0), Expression::integer(end))),
                                      std::nullopt, std::nullopt));
}
// Builds a decision variable of any kind with bounds 0 and 1. The length of `shape` sets its
// number of dimensions.
Expression var(DecisionVarKind kind, const char* name, std::vector<Expression> shape = {}) {
  return Expression(DecisionVar::make(kind, name, std::move(shape), Expression::integer(0), Expression::integer(1)));
}
Expression binary(const char* name, std::vector<Expression> shape = {}) {
  return Expression(DecisionVar::binary(name, std::move(shape)));
}

// Turns a Result into its error message, or into "(no error)" on success. An EXPECT_EQ against an
// expected message then fails readably if the call succeeds.
template <class T>
std::string message_of(Result<T> r) {
  return r.ok() ? "(no error)" : r.error().message;
}

// Each of the five kinds is cast from 0..4 and must read back from its own kind_word. The parse is
// exact: lower case, a leading space, a "Var" suffix and the empty text all fail.
TEST(DecisionVarKind, WordsRoundTripAndOtherTextsFail) {
  for (int k = 0; k < 5; ++k) {
    auto kind = static_cast<DecisionVarKind>(k);
    Result<DecisionVarKind> r = decision_var_kind_from_str(kind_word(kind));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, kind);
  }
  for (const char* text : {"binary", " Binary", "BinaryVar", ""}) {
    Result<DecisionVarKind> r = decision_var_kind_from_str(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().cls, ErrorClass::ValueError);
    EXPECT_EQ(r.error().message,
              "Unknown decision variable kind; expected `Binary', `Integer', `Continuous', `SemiInteger', or "
              "`SemiContinuous', but got: \"" + std::string(text) + "\"");
  }
}

// Equality and hashing look at the variable itself, not at its LaTeX text "X" or its description.
// The description is still stored and can be read back.
TEST(DecisionVarRecord, EqualityIgnoresTexts) {
  Expression plain = Expression(DecisionVar::new_binary("x", {}, std::nullopt, std::nullopt));
  Expression texts = Expression(DecisionVar::new_binary("x", {}, "X", "described"));
  EXPECT_TRUE(plain == texts);
  EXPECT_EQ(plain.hash(), texts.hash());
  EXPECT_EQ(texts.as<DecisionVar>().description(), "described");
  // The same name with a different kind gives an unequal variable.
  EXPECT_FALSE(binary("x") == var(DecisionVarKind::Integer, "x"));
  const auto& record = plain.as<DecisionVar>();
  // new_binary gives an integer lower bound and an upper bound of 1.
  EXPECT_TRUE(record.lower_bound().is_number() && record.lower_bound().number().is_integer());
  EXPECT_EQ(record.upper_bound().number().as_integer(), 1);
}

// try_new_bounded is given n dimensions, each of size 3. Each bound must have zero dimensions or
// exactly as many as the variable.
TEST(DecisionVarRecord, BoundedConstructorChecksLowerThenUpper) {
  Expression l1 = placeholder("L", 1);
  auto build = [&](DecisionVarKind kind, std::size_t n, Expression lower, Expression upper) {
    return DecisionVar::try_new_bounded(kind, "x", std::vector<Expression>(n, Expression::integer(3)), lower, upper,
                                        std::nullopt, std::nullopt);
  };
  // A one-dimensional variable with a one-dimensional lower bound L and a scalar upper bound 5 is
  // accepted.
  EXPECT_TRUE(build(DecisionVarKind::Integer, 1, l1, Expression::integer(5)).ok());
  // Here both bounds are wrong for the two-dimensional variable, but only the lower bound is
  // reported, so it is checked first.
  EXPECT_EQ(message_of(build(DecisionVarKind::SemiInteger, 2, l1, l1)),
            "the number of dimensions of a lower bound (= 1) must be equal to zero or the number of a semi-integer "
            "variable (= 2)");
  // With a scalar lower bound the lower check passes. The one-dimensional upper bound is then
  // reported.
  EXPECT_EQ(message_of(build(DecisionVarKind::SemiInteger, 2, Expression::integer(0), l1)),
            "the number of dimensions of a upper bound (= 1) must be equal to zero or the number of a semi-integer "
            "integer variable (= 2)");
  // A scalar continuous variable with a one-dimensional upper bound fails too, and the error class
  // is ModelingError.
  Result<Rc<DecisionVar>> r = build(DecisionVarKind::Continuous, 0, Expression::integer(0), l1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cls, ErrorClass::ModelingError);
}

// P has two dimensions, so P[i] still has one left and is a valid bound. P[i, i] leaves a scalar
// and is refused.
TEST(DecisionVarRecord, BoundsFromSubscripts) {
  Expression p = placeholder("P", 2);
  Expression i = element("i", 3);
  EXPECT_TRUE(bound_from_subscript(Expression(*try_index(p, {i}))).ok());
  EXPECT_EQ(message_of(bound_from_subscript(Expression(*try_index(p, {i, i})))), "the subscripted variable is a scalar");
  // A subscripted decision variable keeps one dimension, so it is not a scalar. It is refused
  // instead because only placeholders may serve as bounds.
  EXPECT_EQ(message_of(bound_from_subscript(Expression(*try_index(binary("x", {Expression::integer(2),
                                                                                   Expression::integer(2)}),
                                                                  {i})))),
            "only a subscripted placeholder can be used as the bound of a decision variable");
  // The scalar check comes first.
  Expression p3 = placeholder("Q", 3);
  Expression over = Expression(*Element::try_new("f", *Set::try_from(p3), std::nullopt, std::nullopt));
  EXPECT_EQ(message_of(bound_from_subscript(Expression(*try_index(over, {i, i})))),
            "the subscripted variable is a scalar");
  // bound_ndim gives a placeholder's dimension count and 0 for a plain number.
  EXPECT_EQ(bound_ndim(p), 2u);
  EXPECT_EQ(bound_ndim(Expression::integer(3)), 0u);
}

// Dividing a scalar variable by a nonzero number gives the same node as the generic try_div. A
// divisor holding a decision variable is refused, with a message naming the kind word, the
// variable and the right side. A zero divisor gives its own error.
TEST(DecisionVarDivision, TryDiv) {
  Expression x = binary("x");
  Result<Expression> half = DecisionVar::try_div(x, Expression::integer(2));
  ASSERT_TRUE(half.ok());
  EXPECT_TRUE(*half == *try_div(x, Expression::integer(2)));
  EXPECT_EQ(message_of(DecisionVar::try_div(x, var(DecisionVarKind::Integer, "y"))),
            "Cannot divide a BinaryVar named \"x\" by a decision variable or an expression containing a decision "
            "variable (right = y).");
  EXPECT_EQ(message_of(DecisionVar::try_div(x, Expression::integer(0))), "division by zero");
  // The dimension is checked before the divisor.
  Expression vector = binary("v", {Expression::integer(3)});
  EXPECT_EQ(message_of(DecisionVar::try_div(vector, var(DecisionVarKind::Integer, "y"))),
            "the dimensionality of the BinaryVar { name: v } must be zero, but is actually 1");
}

// err_rdiv returns an Error directly rather than a Result. For every kind it is a ModelingError
// whose text is built from kind_word followed by "Var".
TEST(DecisionVarDivision, ErrRdivForEveryKind) {
  for (int k = 0; k < 5; ++k) {
    auto kind = static_cast<DecisionVarKind>(k);
    Error e = DecisionVar::err_rdiv(var(kind, "x", {Expression::integer(2)}), Expression::integer(1));
    EXPECT_EQ(e.cls, ErrorClass::ModelingError);
    EXPECT_EQ(e.message, std::string("Cannot use a ") + kind_word(kind) + "Var named \"x\" as a divisor (dividend = 1).");
  }
}

TEST(DecisionVarIndexing, NativeAndOperatorOrders) {
  Expression scalar = binary("s");
  // The native form checks the list first, the index operator the variable.
  EXPECT_EQ(message_of(try_index(scalar, {})), "the number of subscripts is zero");
  EXPECT_EQ(message_of(DecisionVar::index_by(scalar, {})), "the scalar `BinaryVar { name: s }` is not subscriptable");
  // A one-dimensional x subscripted by one element succeeds and still reports a decision variable.
  // Two subscripts exceed its one dimension.
  Expression x = binary("x", {Expression::integer(3)});
  Result<Expression> s = DecisionVar::index_by(x, {element("i", 3)});
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->has_decision_var());
  EXPECT_EQ(message_of(DecisionVar::index_by(x, {element("i", 3), element("j", 3)})),
            "the number of subscripts (= 2) is greater than the dimensionality of the variable `x` (= 1)");
}

// In default_stop(x, position, count), a position of 0 and a count of 1 yield the size of x's
// dimension 0, which is the placeholder n. A count above x's dimensions, or a scalar variable,
// fails with the same messages as index_by.
TEST(DummyIndexedVar, DefaultStopAndItsFailures) {
  Expression n = placeholder("n", 0);
  Expression x = binary("x", {n});
  Result<Expression> stop = DummyIndexedVar::default_stop(x, 0, 1);
  ASSERT_TRUE(stop.ok());
  EXPECT_TRUE(*stop == n);
  EXPECT_EQ(message_of(DummyIndexedVar::default_stop(x, 1, 2)),
            "the number of subscripts (= 2) is greater than the dimensionality of the variable `x` (= 1)");
  EXPECT_EQ(message_of(DummyIndexedVar::default_stop(binary("s"), 0, 1)),
            "the scalar `BinaryVar { name: s }` is not subscriptable");
}

TEST(DummyIndexedVar, GeneratedElementAndReductions) {
  Expression x = binary("x", {Expression::integer(4), Expression::integer(5)});
  Expression j = element("j", 4);
  // Asks for a dummy index at subscript position 1 of x over the range 1 to 5. The element's name,
  // description and LaTeX text are derived from x's name and that position.
  Result<Expression> dummy = DummyIndexedVar::dummy_index(x, 1, Expression::integer(1), Expression::integer(5));
  ASSERT_TRUE(dummy.ok());
  const auto& e = dummy->as<Element>();
  EXPECT_EQ(e.name(), "__dummy_x_1");
  EXPECT_EQ(e.description(), "dummy index at 1 for x");
  EXPECT_EQ(**dummy->custom_latex(), "\\ast_{1}");
  // The subscripts are j and the dummy, with the dummy listed as the index to reduce over.
  Result<DummyIndexedVar> indexed = DummyIndexedVar::try_new(x, {j, *dummy}, {*dummy});
  ASSERT_TRUE(indexed.ok());
  for (ReductionOpKind kind : {ReductionOpKind::Sum, ReductionOpKind::Prod}) {
    Result<Expression> r = indexed->reduce(kind);
    ASSERT_TRUE(r.ok());
    // reduce(kind) must equal a single reduction over the dummy, with no condition, of x[j,
    // dummy]. This holds for both Sum and Prod.
    Expression expected = *reduce(kind, {{*dummy, std::nullopt}}, *DecisionVar::index_by(x, {j, *dummy}));
    EXPECT_TRUE(*r == expected);
    EXPECT_EQ(r->as<ReductionOp>().kind(), kind);
  }
  // Any subscript containing a decision variable is refused when the indexed variable is built.
  EXPECT_EQ(message_of(DummyIndexedVar::try_new(x, {binary("y"), *dummy}, {*dummy})),
            "a subscript contains a decision variable");
  Expression step = Expression::integer(2);
  // step_error only builds an Error. Its text names the subscript position, the variable's name
  // and the step expression.
  EXPECT_EQ(DummyIndexedVar::step_error(x, 0, step).message,
            "The 0-th subscript of the BinaryVar named 'x' uses a slice with a step `2`. However, the slice with a "
            "step is not supported.");
  // A start equal to the end, 2 and 2 here, is refused with the Range message.
  EXPECT_EQ(message_of(DummyIndexedVar::dummy_index(x, 0, Expression::integer(2), Expression::integer(2))),
            "`Range.start` (= 2) is equal to `Range.end` (= 2)");
}

}  // namespace
}  // namespace tw
