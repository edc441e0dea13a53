// The one-hot detector: which constraints it recognises and the family it
// describes for them.
#include <gtest/gtest.h>

#include <string>

#include "constraint_hints/rewrite/one_hot/one_hot.hpp"
#include "model_nodes.hpp"
#include "print/printer.hpp"

namespace {

using namespace tw_test;
using tw::ComparisonOpKind;
using tw::ConstraintSense;

// x is a binary variable over N and x2 one over N by N; i and j both range over N.
const Expression N = placeholder("N");
const Expression i = element("i", I(0), N);
const Expression j = element("j", I(0), N);
const Expression x = binary_var("x", {N});
const Expression x2 = binary_var("x2", {N, N});

// Builds a constraint named "c"; each forall element goes in with no condition.
tw::PyConstraint constraint(ConstraintSense sense, Expression left, Expression right,
                            std::vector<Expression> forall = {}) {
  std::vector<tw::Forall> entries;
  for (Expression& e : forall) entries.push_back(tw::Forall{std::move(e), std::nullopt});
  return ok(tw::PyConstraint::try_new("c", sense, std::move(left), std::move(right),
                                      ok(tw::ForallList::try_from(std::move(entries)))));
}

// Joins plain-text forms with ", " so a list compares as one string.
std::string texts(const std::vector<Expression>& list) {
  std::string out;
  for (const Expression& e : list) out += (out.empty() ? "" : ", ") + tw::plain_text(e);
  return out;
}

TEST(OneHot, DescribesTheFamily) {
  std::optional<tw::OneHotParams> found =
      tw::detect_one_hot(constraint(ConstraintSense::Equal, sum_over(i, subscript(x, {i})), I(1)));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "c");
  EXPECT_TRUE(found->forall.empty());
  ASSERT_EQ(found->vars.size(), 1u);
  // The family is the SubscriptedVars alternative in the first entry of vars.
  const auto& family = std::get<tw::SubscriptedVars>(found->vars[0]);
  const auto& var = family.decision_var.as<tw::DecisionVar>();
  EXPECT_EQ(var.name(), "x");
  EXPECT_EQ(var.kind(), tw::DecisionVarKind::Binary);
  EXPECT_TRUE(family.decision_var == x);
  // The found variable keeps bounds 0 and 1.
  EXPECT_TRUE(var.lower_bound() == I(0) && var.upper_bound() == I(1));
  EXPECT_EQ(texts(family.subscripts), "i");
  EXPECT_EQ(texts(family.indices), "i");
  EXPECT_TRUE(family.indices[0] == i);
  // No condition, since the sum had none.
  EXPECT_FALSE(family.condition);
}

TEST(OneHot, ConditionAndForall) {
  ConditionalExpr nonzero = compare(ComparisonOpKind::NotEqual, i, I(0));
  // The sum's condition i != 0 carries over to the family.
  auto found = tw::detect_one_hot(constraint(ConstraintSense::Equal, sum_over(i, subscript(x, {i}), nonzero), I(1)));
  ASSERT_TRUE(found);
  const auto& family = std::get<tw::SubscriptedVars>(found->vars[0]);
  ASSERT_TRUE(family.condition);
  EXPECT_TRUE(*family.condition == nonzero);

  // Summing x2[i, j] over j with i in the forall: the subscripts list i and j but the indices only
  // the summed j, and i becomes the single forall entry.
  found = tw::detect_one_hot(constraint(ConstraintSense::Equal, sum_over(j, subscript(x2, {i, j})), I(1), {i}));
  ASSERT_TRUE(found);
  const auto& rows = std::get<tw::SubscriptedVars>(found->vars[0]);
  EXPECT_EQ(texts(rows.subscripts), "i, j");
  EXPECT_EQ(texts(rows.indices), "j");
  ASSERT_EQ(found->forall.entries().size(), 1u);
  EXPECT_TRUE(found->forall.entries()[0].element == i);
}

TEST(OneHot, FoundThroughTheRules) {
  const Expression sum_x = sum_over(i, subscript(x, {i}));
  const Expression q = placeholder("q");
  // The same family must be found with the sides swapped, with 1 moved over as sum - 1 == 0, and
  // with one placeholder added to both sides.
  const tw::PyConstraint cases[] = {
      constraint(ConstraintSense::Equal, I(1), sum_x),
      constraint(ConstraintSense::Equal, tw::sub(sum_x, I(1)), I(0)),
      constraint(ConstraintSense::Equal, tw::add(sum_x, q), tw::add(I(1), q)),
  };
  for (const tw::PyConstraint& c : cases) {
    std::optional<tw::OneHotParams> found = tw::detect_one_hot(c);
    ASSERT_TRUE(found) << c.text();
    const auto& family = std::get<tw::SubscriptedVars>(found->vars[0]);
    EXPECT_TRUE(family.decision_var == x) << c.text();
    EXPECT_EQ(texts(family.subscripts), "i") << c.text();
  }
}

TEST(OneHot, RecognisesNothingElse) {
  // Sized by a placeholder and by a literal: a literal size puts more
  // numbers into the term for the rules to combine.
  for (const Expression& size : {N, I(3)}) {
    const Expression k = element("k", I(0), size);
    const Expression l = element("l", I(0), size);
    const Expression v = binary_var("v", {size});
    const Expression v2 = binary_var("v2", {size, size});
    const Expression y = decision_var(tw::DecisionVarKind::Integer, "y", {size}, I(0), I(1));
    const Expression scalar = binary_var("s");
    const Expression sum_v = sum_over(k, subscript(v, {k}));
    // Not recognised: the two inequality senses, a right side of 2, an integer variable even with
    // bounds 0 and 1, a two-dimensional variable given one subscript, a double sum over both axes,
    // and a sum of a scalar variable.
    const tw::PyConstraint cases[] = {
        constraint(ConstraintSense::LessThanEq, sum_v, I(1)),
        constraint(ConstraintSense::GreaterThanEq, sum_v, I(1)),
        constraint(ConstraintSense::Equal, sum_v, I(2)),
        constraint(ConstraintSense::Equal, sum_over(k, subscript(y, {k})), I(1)),
        constraint(ConstraintSense::Equal, sum_over(k, subscript(v2, {k})), I(1), {}),
        constraint(ConstraintSense::Equal, sum_over(k, sum_over(l, subscript(v2, {k, l}))), I(1)),
        constraint(ConstraintSense::Equal, sum_over(k, scalar), I(1)),
    };
    // c.text() names the constraint that was wrongly recognised.
    for (const tw::PyConstraint& c : cases) EXPECT_FALSE(tw::detect_one_hot(c)) << c.text();
  }
}

}  // namespace
