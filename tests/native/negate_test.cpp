/*
 * Tests negate on conditional expressions, comparing results by structural == and printing the
 * Repr rendering on failure. Comparisons flip to their complementary kind, And and Or swap with
 * each term negated, and Xor expands into an Or of And cases, each keeping an even number of the
 * original terms as they stand. Further tests check that user latex survives only on nodes left as
 * they were, and that a chain a million levels deep negates level by level.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_nodes.hpp"
#include "print/printer.hpp"

namespace {

using namespace tw_test;
using tw::ComparisonOpKind;
using tw::LogicalOpKind;
using tw::negate;

// Repr rendering, used only in failure messages.
std::string text(const ConditionalExpr& c) { return tw::render(c, tw::PrintMode::Repr); }

// Three different comparisons over two placeholders, rebuilt afresh by each test.
struct Fixture {
  Expression x = placeholder("x");
  Expression y = placeholder("y");
  ConditionalExpr a = compare(ComparisonOpKind::LessThan, x, y);
  ConditionalExpr b = compare(ComparisonOpKind::Equal, x, I(1));
  ConditionalExpr c = compare(ComparisonOpKind::GreaterThanEqual, y, I(2));
};

TEST(Negate, ComparisonsTakeTheComplementaryKind) {
  Fixture f;
  const ComparisonOpKind kinds[][2] = {
      {ComparisonOpKind::Equal, ComparisonOpKind::NotEqual},
      {ComparisonOpKind::NotEqual, ComparisonOpKind::Equal},
      {ComparisonOpKind::LessThan, ComparisonOpKind::GreaterThanEqual},
      {ComparisonOpKind::LessThanEqual, ComparisonOpKind::GreaterThan},
      {ComparisonOpKind::GreaterThan, ComparisonOpKind::LessThanEqual},
      {ComparisonOpKind::GreaterThanEqual, ComparisonOpKind::LessThan},
  };
  for (const auto& [in, out] : kinds) {
    ConditionalExpr c = compare(in, f.x, f.y);
    EXPECT_TRUE(negate(c) == compare(out, f.x, f.y)) << static_cast<int>(in);
    // Negating twice gives back every comparison kind.
    EXPECT_TRUE(negate(negate(c)) == c) << static_cast<int>(in);
  }
  EXPECT_EQ(tw::plain_text(negate(f.a)), "x >= y");
}

TEST(Negate, AndAndOrSwapWithTheirTermsNegated) {
  Fixture f;
  ConditionalExpr both = logical(LogicalOpKind::And, {f.a, f.b});
  ConditionalExpr either = logical(LogicalOpKind::Or, {f.a, both});
  EXPECT_TRUE(negate(both) == logical(LogicalOpKind::Or, {negate(f.a), negate(f.b)}));
  EXPECT_TRUE(negate(either) ==
              logical(LogicalOpKind::And, {negate(f.a), logical(LogicalOpKind::Or, {negate(f.a), negate(f.b)})}));
  EXPECT_TRUE(negate(negate(both)) == both);
  EXPECT_TRUE(negate(negate(either)) == either);
  // A one-term And becomes a one-term Or instead of collapsing to its term, and an empty Or
  // becomes an empty And.
  EXPECT_TRUE(negate(logical(LogicalOpKind::And, {f.a})) == logical(LogicalOpKind::Or, {negate(f.a)}));
  EXPECT_TRUE(negate(logical(LogicalOpKind::Or, {})) == logical(LogicalOpKind::And, {}));
}

TEST(Negate, XorListsEveryEvenCase) {
  Fixture f;
  ConditionalExpr na = negate(f.a);
  ConditionalExpr nb = negate(f.b);
  ConditionalExpr nc = negate(f.c);
  auto And = [](std::vector<ConditionalExpr> t) { return logical(LogicalOpKind::And, std::move(t)); };
  auto Or = [](std::vector<ConditionalExpr> t) { return logical(LogicalOpKind::Or, std::move(t)); };
  struct Case {
    const char* label;
    std::vector<ConditionalExpr> terms;
    ConditionalExpr expected;
  };
  // Each And takes an even number of terms as they stand and negates the rest: for three terms
  // that is 0 kept or 2 kept, giving 1 + 3 = 4 Ands.
  std::vector<Case> cases = {
      {"none", {}, Or({And({})})},
      {"one", {f.a}, Or({And({na})})},
      {"two", {f.a, f.b}, Or({And({na, nb}), And({f.a, f.b})})},
      {"three",
       {f.a, f.b, f.c},
       Or({And({na, nb, nc}), And({f.a, f.b, nc}), And({f.a, nb, f.c}), And({na, f.b, f.c})})},
  };
  for (const Case& c : cases) {
    ConditionalExpr got = negate(logical(LogicalOpKind::Xor, c.terms));
    EXPECT_TRUE(got == c.expected) << c.label << ": " << text(got);
  }
  // Five terms: 2^4 cases, the first negating all, the last keeping the
  // four last terms.
  ConditionalExpr five = negate(logical(LogicalOpKind::Xor, {f.a, f.b, f.c, f.a, f.b}));
  const auto& cases5 = five.as<tw::LogicalOp>().terms();
  ASSERT_EQ(cases5.size(), 16u);
  EXPECT_TRUE(cases5.back() == And({na, f.b, f.c, f.a, f.b}));
  // A Xor does not come back.
  ConditionalExpr x2 = logical(LogicalOpKind::Xor, {f.a, f.b});
  // Negating the expansion gives an And of Ors, not the original Xor node.
  EXPECT_FALSE(negate(negate(x2)) == x2);
}

TEST(Negate, UserLatexIsDroppedFromRebuiltNodesOnly) {
  Fixture f;
  ConditionalExpr marked = with_user_latex(f.a, "A");
  auto latex_of = [](const ConditionalExpr& c) { return c.custom_latex()->value_or("<none>"); };
  // A comparison rebuilt by negation loses its latex, as does the rebuilt And and its negated
  // first term.
  EXPECT_EQ(latex_of(negate(marked)), "<none>");
  ConditionalExpr both = with_user_latex(logical(LogicalOpKind::And, {marked, f.b}), "B");
  EXPECT_EQ(latex_of(negate(both)), "<none>");
  EXPECT_EQ(latex_of(negate(both).as<tw::LogicalOp>().terms()[0]), "<none>");
  ConditionalExpr expansion = negate(logical(LogicalOpKind::Xor, {marked, f.b}));
  // With two terms the expansion is Or(And(not a, not b), And(a, b)); terms[1] keeps the marked a
  // as it stands, so its latex "A" remains.
  const auto& kept = expansion.as<tw::LogicalOp>().terms()[1].as<tw::LogicalOp>().terms()[0];
  EXPECT_EQ(latex_of(kept), "A");
}

TEST(Negate, MillionLevelChain) {
  Fixture f;
  constexpr int kDepth = 1'000'000;
  ConditionalExpr chain = f.a;
  // Each step nests the previous chain as the first term of a new And, a million levels on the
  // left.
  for (int k = 0; k < kDepth; ++k) chain = logical(LogicalOpKind::And, {chain, f.b});
  ConditionalExpr negated = negate(chain);
  EXPECT_TRUE(negated.as<tw::LogicalOp>().terms()[1] == negate(f.b));
  const ConditionalExpr* node = &negated;
  int depth = 0;
  // Walks the first terms in a loop; every level must be an Or whose second term is a comparison,
  // ending at negate(a) after kDepth levels.
  while (node->is_logical()) {
    const auto& op = node->as<tw::LogicalOp>();
    ASSERT_EQ(op.kind(), LogicalOpKind::Or);
    ASSERT_TRUE(op.terms()[1].is_comparison());
    node = &op.terms()[0];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_TRUE(*node == negate(f.a));
}

}  // namespace
