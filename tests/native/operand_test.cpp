// Equality, hashing and checks of the data operands.
#include <gtest/gtest.h>

#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw {
namespace {

// Builds a placeholder from ndim alone and dereferences try_new's result without checking it, so
// it suits only inputs that pass.
Expression placeholder(const char* name, std::uint64_t ndim, std::optional<std::string> description = {}) {
  return Expression(*Placeholder::try_new(name, ndim, std::nullopt, std::nullopt, false, std::move(description),
                                          std::nullopt));
}

Expression element(const char* name, Set set) { return Expression(*Element::try_new(name, std::move(set), {}, {})); }

Set range(Expression start, Expression end) { return Set(*Range::try_new(std::move(start), std::move(end))); }

// Both subscript checks are dereferenced unchecked, so this is only for inputs expected to pass.
Expression subscript(Expression variable, SubscriptList list) {
  return Expression(*Subscript::try_new(*subscripted_variable(std::move(variable)), *check_subscripts(std::move(list))));
}

// Equal expressions must hash equal, so each equality is checked together with its hash.
void expect_same(const Expression& a, const Expression& b) {
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(Operands, PlaceholderEqualityIgnoresShapeAndTexts) {
  Placeholder::Shape shape{Expression::integer(10)};
  // Despite its shape, data type, description and latex, a equals the bare placeholder a with ndim
  // 1, its one-entry shape agreeing with that ndim.
  Expression a(*Placeholder::try_new("a", std::nullopt, shape, PyDataType::Integer, true, "d", "A"));
  expect_same(a, placeholder("a", 1));
  EXPECT_FALSE(a == placeholder("a", 2));
  EXPECT_FALSE(a == placeholder("b", 1));
}

TEST(Operands, PlaceholderShapeReconciliation) {
  // Giving ndim 2 together with a one-entry shape fails with ValueError.
  auto both = Placeholder::try_new("a", 2, Placeholder::Shape(1), std::nullopt, false, {}, {});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().cls, ErrorClass::ValueError);
  // With neither given, ndim is 0 and shape() holds a value; with only ndim given, no shape is
  // filled in.
  auto neither = Placeholder::try_new("a", std::nullopt, std::nullopt, std::nullopt, false, {}, {});
  EXPECT_EQ((*neither)->ndim(), 0u);
  EXPECT_TRUE((*neither)->shape().has_value());
  auto only_ndim = Placeholder::try_new("a", 0, std::nullopt, std::nullopt, false, {}, {});
  EXPECT_FALSE((*only_ndim)->shape().has_value());
}

TEST(Operands, ElementsCompareTheirSets) {
  // Range ends compare numerically, so ends 10 and 10.0 give equal elements while 11 does not.
  expect_same(element("i", range(Expression::integer(0), Expression::integer(10))),
              element("i", range(Expression::integer(0), Expression::floating(10.0))));
  EXPECT_FALSE(element("i", range(Expression::integer(0), Expression::integer(10))) ==
               element("i", range(Expression::integer(0), Expression::integer(11))));
  Expression e = placeholder("E", 1);
  // An element over a one-dimensional placeholder is itself zero-dimensional.
  Expression over_placeholder = element("i", *Set::try_from(e));
  EXPECT_EQ(over_placeholder.as<Element>().ndim(), 0u);
  // A range over the scalar N and a set of N differ in kind.
  Expression n = placeholder("N", 0);
  // A set made from the scalar N equals the range 0 to N and hashes the same.
  expect_same(element("i", *Set::try_from(n)), element("i", range(Expression::integer(0), n)));
  // The element over the one-dimensional E differs from the range over N.
  EXPECT_FALSE(over_placeholder == element("i", range(Expression::integer(0), n)));
  // Chains of elements compare through every level.
  Expression a = placeholder("a", 2);
  Expression outer = element("e", *Set::try_from(a));
  // Rebuilding the parent e separately still gives an equal j.
  expect_same(element("j", *Set::try_from(outer)), element("j", *Set::try_from(element("e", *Set::try_from(a)))));
}

TEST(Operands, RangeChecksInOrder) {
  Expression x(DecisionVar::binary("x", {}));
  // With both bounds invalid, the lower bound is reported first.
  auto both = Range::try_new(x, x);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().message, "the lower bound contains a decision variable");
  auto end = Range::try_new(Expression::integer(0), x);
  EXPECT_EQ(end.error().message, "the upper bound contains a decision variable");
  auto nan = Range::try_new(Expression::floating(std::nan("")), Expression::integer(0));
  // A NaN bound is accepted.
  EXPECT_TRUE(nan.ok());
  auto zero_to = Range::zero_to(placeholder("a", 1));
  // zero_to needs a zero-dimensional argument, so a one-dimensional placeholder is rejected.
  EXPECT_EQ(zero_to.error().message, "the dimensionality of the Placeholder { name: a } must be zero, but is actually 1");
}

TEST(Operands, SubscriptEqualityIncludesItsLatex) {
  Expression a = placeholder("a", 1);
  Expression i = element("i", range(Expression::integer(0), Expression::integer(3)));
  Expression s = subscript(a, {i});
  Expression t = subscript(a, {i});
  expect_same(s, t);
  *t.mutable_node().mutable_custom_latex() = "a_i";
  EXPECT_FALSE(s == t);
  EXPECT_NE(s.hash(), t.hash());
  // custom_latex() on the expression still gives nullptr after the node's latex is set.
  EXPECT_EQ(t.custom_latex(), nullptr);
  *t.mutable_node().mutable_custom_latex() = std::nullopt;
  expect_same(s, t);
}

TEST(Operands, SubscriptsFlattenAndCheck) {
  Expression a = placeholder("a", 3);
  Expression i = element("i", range(Expression::integer(0), Expression::integer(3)));
  Expression s = subscript(a, {i});
  *s.mutable_node().mutable_custom_latex() = "dropped";
  // Subscripting a[i] with i, i flattens into one Subscript of the placeholder a with three
  // subscripts, equal to a[i, i, i].
  Expression t = subscript(s, {i, i});
  const auto& flat = t.as<Subscript>();
  EXPECT_EQ(flat.variable().code(), NodeCode::Placeholder);
  EXPECT_EQ(flat.subscripts().size(), 3u);
  EXPECT_FALSE(flat.own_latex().has_value());
  expect_same(t, subscript(a, {i, i, i}));

  // An empty list, a decision variable among the subscripts and a scalar variable as the base each
  // fail with their own message.
  EXPECT_EQ(check_subscripts({}).error().message, "the number of subscripts is zero");
  Expression x(DecisionVar::binary("x", {}));
  EXPECT_EQ(check_subscripts({i, x}).error().message, "a subscript contains a decision variable");
  EXPECT_EQ(subscripted_variable(x).error().message, "the scalar `BinaryVar { name: x }` is not subscriptable");
  Expression y(DecisionVar::binary("y", {Expression::integer(3)}));
  // A subscripted decision variable reports has_decision_var; a subscripted placeholder does not.
  EXPECT_TRUE(subscript(y, {i}).has_decision_var());
  EXPECT_FALSE(s.has_decision_var());
}

TEST(Operands, ArrayLengths) {
  Expression a = placeholder("a", 2);
  // The name and description given to ArrayLength do not affect equality; the axis does.
  Expression n0(*ArrayLength::try_new(a, 0, "n", "rows"));
  expect_same(n0, Expression(*ArrayLength::try_new(a, 0)));
  EXPECT_FALSE(n0 == Expression(*ArrayLength::try_new(a, 1)));
  // a has axes 0 and 1, so axis 2 is out of bounds.
  EXPECT_EQ(ArrayLength::try_new(a, 2).error().message, "axis 2 is out of bounds for the axis of the array a");
  // array_of rejects a scalar placeholder, a subscripted decision variable, and a subscript that
  // uses up every axis.
  EXPECT_EQ(array_of(placeholder("N", 0)).error().message, "the placeholder N is a scalar");
  Expression i = element("i", range(Expression::integer(0), Expression::integer(3)));
  Expression y(DecisionVar::binary("y", {Expression::integer(3), Expression::integer(3)}));
  EXPECT_EQ(array_of(subscript(y, {i})).error().message, "the subscripted variable y[i] is a decision variable");
  EXPECT_EQ(array_of(subscript(a, {i, i})).error().message, "the subscripted variable a[i, i] is a scalar");
}

TEST(Operands, CheckedConversionsIntoExpressions) {
  // scalar_expression accepts a zero-dimensional placeholder but rejects a one-dimensional
  // semi-integer variable and a[i], which still has one axis left.
  EXPECT_TRUE(scalar_expression(placeholder("N", 0)).ok());
  EXPECT_EQ(scalar_expression(Expression(DecisionVar::make(DecisionVarKind::SemiInteger, "z", {Expression::integer(2)},
                                                           Expression::integer(0), Expression::integer(1))))
                .error()
                .message,
            "the dimensionality of the SemiIntegerVar { name: z } must be zero, but is actually 1");
  Expression a = placeholder("a", 2);
  Expression i = element("i", range(Expression::integer(0), Expression::integer(3)));
  EXPECT_EQ(scalar_expression(subscript(a, {i})).error().message,
            "the dimensionality of the subscripted variable `a[i]` must be zero, but actually 1");
}

}  // namespace
}  // namespace tw
