// Comparisons, logical combinations and reductions: equality, hashing,
// decision-variable tracking, the comparison-kind parser and the nesting of
// reductions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/expression/operand/element.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "test_nodes.hpp"

namespace tw {
namespace {

using tw_test::decision_leaf;
using tw_test::leaf;

// Wraps ComparisonOp::make so that a table row can build a comparison from a kind and two operands
// in one call. The operands are moved in.
ConditionalExpr cmp(ComparisonOpKind kind, Expression l, Expression r) {
  return ComparisonOp::make(kind, std::move(l), std::move(r));
}
// le("x", "y") stands for x <= y over two leaves, and ge("y", "x") states the same relation with
// its sides swapped. The equality table uses this pair to show that such rewrites are not treated
// as equal.
ConditionalExpr le(const char* l, const char* r) { return cmp(ComparisonOpKind::LessThanEqual, leaf(l), leaf(r)); }
ConditionalExpr ge(const char* l, const char* r) { return cmp(ComparisonOpKind::GreaterThanEqual, leaf(l), leaf(r)); }
// Builds a LogicalOp with its terms in the order given. The cases below rely on that order being
// kept, because reordered terms make an unequal node.
ConditionalExpr logical(LogicalOpKind kind, std::vector<ConditionalExpr> terms) {
  return LogicalOp::make(kind, std::move(terms));
}
// Sets the custom LaTeX text on the node of a copy and returns that copy. The cases use it to show
// that equality and hashing ignore the text. T needs a mutable_node() whose result offers
// mutable_custom_latex().
template <class T>
T with_latex(T value, std::string text) {
  *value.mutable_node().mutable_custom_latex() = std::move(text);
  return value;
}

// Makes an index element named `name` over a set built from the range 0 to `end`. The reduction
// tests use it as the index being reduced over.
Expression element(const char* name, std::int64_t end) {
  return Expression(*Element::try_new(name, Set(*Range::try_new(Expression::integer(0), Expression::integer(end))),
                                      std::nullopt, std::nullopt));
}

// One row of the equality table: the two conditions, whether == holds, and whether their hashes
// coincide. A row with equal false and same_hash true records a kind that equality checks but the
// hash leaves out.
struct CondCase {
  const char* label;
  ConditionalExpr a, b;
  bool equal;
  bool same_hash;
};

TEST(Conditions, EqualityAndHash) {
  ConditionalExpr a = le("x", "y");
  ConditionalExpr b = ge("p", "q");
  // Example: le("x","y") and ge("x","y") differ only in kind. They compare unequal yet share a
  // hash, so an equal hash is never proof of equal nodes.
  const CondCase cases[] = {
      {"same comparison", le("x", "y"), le("x", "y"), true, true},
      {"latex takes no part", with_latex(le("x", "y"), "A"), le("x", "y"), true, true},
      {"swapped sides differ", le("x", "y"), ge("y", "x"), false, false},
      {"kind is not hashed", le("x", "y"), ge("x", "y"), false, true},
      {"comparison vs logical", a, logical(LogicalOpKind::And, {a}), false, false},
      {"term order matters", logical(LogicalOpKind::And, {a, b}), logical(LogicalOpKind::And, {b, a}), false, false},
      {"logical kind is not hashed", logical(LogicalOpKind::And, {a, b}), logical(LogicalOpKind::Or, {a, b}), false,
       true},
      {"logical latex takes no part", with_latex(logical(LogicalOpKind::Xor, {with_latex(a, "t"), b}), "L"),
       logical(LogicalOpKind::Xor, {a, b}), true, true},
      {"term count", logical(LogicalOpKind::And, {a, b}), logical(LogicalOpKind::And, {a, b, b}), false, false},
  };
  // Each pair is compared in both directions, which also checks that == is symmetric. The hash
  // check is made on its own, apart from equality.
  for (const CondCase& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    EXPECT_EQ(c.a.hash() == c.b.hash(), c.same_hash) << c.label;
  }
}

// An And built over another And keeps the inner one as a single term. It is not flattened into
// three comparisons, and the term keeps its LaTeX text.
TEST(Conditions, TermsAreKeptWhole) {
  ConditionalExpr a = with_latex(le("x", "y"), "a");
  ConditionalExpr ab = logical(LogicalOpKind::And, {a, ge("p", "q")});
  ConditionalExpr abc = logical(LogicalOpKind::And, {ab, le("r", "s")});
  const auto& terms = abc.as<LogicalOp>().terms();
  // A size of 2 rather than 3 shows the absence of flattening.
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_TRUE(terms[0] == ab);
  const auto& inner = terms[0].as<LogicalOp>().terms();
  // The inner first term still carries the text "a" that with_latex set. Equality ignores this
  // text, so only this read shows that the very node was stored.
  EXPECT_EQ(**inner[0].custom_latex(), "a");
}

// has_decision_var is true when either side of a comparison holds a decision leaf. It carries up
// through a logical node when any one of its terms has a decision variable.
TEST(Conditions, DecisionVariables) {
  EXPECT_FALSE(le("p", "q").has_decision_var());
  EXPECT_TRUE(cmp(ComparisonOpKind::Equal, leaf("p"), decision_leaf("x")).has_decision_var());
  ConditionalExpr with_var = cmp(ComparisonOpKind::Equal, decision_leaf("x"), Expression::integer(1));
  EXPECT_TRUE(logical(LogicalOpKind::Or, {le("p", "q"), with_var}).has_decision_var());
  EXPECT_FALSE(logical(LogicalOpKind::Or, {le("p", "q"), ge("r", "s")}).has_decision_var());
}

// Two separately built chains, each 200000 And levels deep, must compare equal and hash alike.
// Both chains are destroyed when the test ends, so releasing them is exercised too.
TEST(Conditions, DeepChainCompareHashRelease) {
  constexpr int kDepth = 200000;
  auto chain = [] {
    ConditionalExpr c = le("x", "y");
    // Each step makes the previous condition the first term of a new And. After k steps the
    // innermost le lies k logical levels down.
    for (int k = 0; k < kDepth; ++k) c = logical(LogicalOpKind::And, {c, ge("p", "q")});
    return c;
  };
  ConditionalExpr a = chain();
  ConditionalExpr b = chain();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
}

// Only the six bracketed texts are accepted, matched exactly. Brackets are required and
// surrounding spaces are not trimmed.
TEST(ComparisonKind, ParsesExactTexts) {
  const std::pair<const char*, ComparisonOpKind> accepted[] = {
      {"[=]", ComparisonOpKind::Equal},          {"[!=]", ComparisonOpKind::NotEqual},
      {"[<]", ComparisonOpKind::LessThan},       {"[<=]", ComparisonOpKind::LessThanEqual},
      {"[>]", ComparisonOpKind::GreaterThan},    {"[>=]", ComparisonOpKind::GreaterThanEqual},
  };
  for (auto [text, kind] : accepted) {
    Result<ComparisonOpKind> r = comparison_kind_from_str(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, kind) << text;
  }
  // A bare "=", an unclosed bracket, a leading or trailing space, the empty text and an unknown
  // word all fail with a ValueError.
  for (const char* text : {"=", "[=", " [=]", "[=] ", "", "abc"}) {
    Result<ComparisonOpKind> r = comparison_kind_from_str(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().cls, ErrorClass::ValueError);
  }
  // The message quotes the input and lists the accepted texts in the same order as the table
  // above.
  EXPECT_EQ(comparison_kind_from_str("abc").error().message,
            "Could not parse: \"abc\"; expected: \"[=], [!=], [<], [<=], [>], [>=]\"");
}

// reduce takes a list of index items and nests one reduction per item. The first item becomes the
// outermost node and the last the innermost, and each node keeps only its own item's condition.
TEST(Reductions, LastIndexInnermostWithItsOwnCondition) {
  Expression i = element("i", 3);
  Expression j = element("j", 4);
  ConditionalExpr cond = le("p", "q");
  // Each item pairs an index with an optional condition. Here Prod over i is filtered by p <= q,
  // and Prod over j has no condition and wraps the operand a.
  Result<Expression> r = reduce(ReductionOpKind::Prod, {{i, cond}, {j, std::nullopt}}, leaf("a"));
  ASSERT_TRUE(r.ok());
  const auto& outer = r->as<ReductionOp>();
  EXPECT_EQ(outer.kind(), ReductionOpKind::Prod);
  EXPECT_TRUE(outer.index() == i);
  ASSERT_TRUE(outer.condition().has_value());
  EXPECT_TRUE(*outer.condition() == cond);
  const auto& inner = outer.operand().as<ReductionOp>();
  EXPECT_EQ(inner.kind(), ReductionOpKind::Prod);
  EXPECT_TRUE(inner.index() == j);
  EXPECT_FALSE(inner.condition().has_value());
  EXPECT_TRUE(inner.operand() == leaf("a"));
}

// A condition holding a decision variable is refused with a ModelingError. This happens whether it
// sits on the only item or on the inner item of two.
TEST(Reductions, ConditionWithDecisionVariableIsRefusedAtAnyDepth) {
  ConditionalExpr with_var = cmp(ComparisonOpKind::GreaterThanEqual, decision_leaf("x"), Expression::integer(1));
  for (auto items : {std::vector<IndexItem>{{element("i", 3), with_var}},
                     std::vector<IndexItem>{{element("i", 3), std::nullopt}, {element("j", 3), with_var}}}) {
    Result<Expression> r = reduce(ReductionOpKind::Sum, std::move(items), leaf("a"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cls, ErrorClass::ModelingError);
    EXPECT_EQ(r.error().message, "the condition expression contains a decision variable");
  }
  // The operand may hold one.
  Result<Expression> r = reduce(ReductionOpKind::Sum, {{element("i", 3), std::nullopt}}, decision_leaf("x"));
  // The check covers conditions only, so a decision variable in the operand is accepted and
  // carried up to the result.
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->has_decision_var());
}

// For ReductionOp, LaTeX text is ignored. Kind is compared but not hashed, the condition counts
// for both equality and hash, and the index element is compared.
TEST(Reductions, EqualityAndHash) {
  // Every node from this helper reduces over the element i with range end 3. Only kind, condition
  // and operand vary.
  auto node = [](ReductionOpKind kind, std::optional<ConditionalExpr> cond, Expression operand) {
    return *ReductionOp::try_new(kind, element("i", 3), std::move(cond), std::move(operand));
  };
  Expression sum = node(ReductionOpKind::Sum, std::nullopt, leaf("a"));
  Expression prod = node(ReductionOpKind::Prod, std::nullopt, leaf("a"));
  EXPECT_TRUE(sum == tw_test::with_latex(node(ReductionOpKind::Sum, std::nullopt, leaf("a")), "S"));
  EXPECT_FALSE(sum == prod);
  // Sum and Prod over the same parts hash alike, as comparison kinds do above.
  EXPECT_EQ(sum.hash(), prod.hash());
  Expression conditioned = node(ReductionOpKind::Sum, le("p", "q"), leaf("a"));
  EXPECT_FALSE(sum == conditioned);
  // Unlike the kind, adding a condition changes the hash.
  EXPECT_NE(sum.hash(), conditioned.hash());
  EXPECT_FALSE(conditioned == node(ReductionOpKind::Sum, ge("p", "q"), leaf("a")));
  EXPECT_TRUE(conditioned == node(ReductionOpKind::Sum, le("p", "q"), leaf("a")));
  // The same reduction over a differently named index j is unequal.
  EXPECT_FALSE(sum == *ReductionOp::try_new(ReductionOpKind::Sum, element("j", 3), std::nullopt, leaf("a")));
  // Literal operands stay as given.
  Expression three = node(ReductionOpKind::Sum, std::nullopt, Expression::integer(3));
  EXPECT_TRUE(three.as<ReductionOp>().operand().is_number());
}

}  // namespace
}  // namespace tw
