#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model_nodes.hpp"
#include "protobuf/serialize/flatten.hpp"
#include "test_nodes.hpp"

namespace {

using tw::CommutativeOp;
using tw::CommutativeOpKind;
using tw::Expression;
using namespace tw_test;

// A sum or product node of exactly these terms, not brought into normal
// form, as a tree kept apart by LaTeX holds them.
Expression raw(CommutativeOpKind kind, std::vector<Expression> terms) {
  return Expression(tw::Rc<CommutativeOp>::make(kind, std::move(terms)));
}

std::string texts(const std::vector<Expression>& terms) {
  std::string out;
  for (const Expression& t : terms) out += (out.empty() ? "" : ", ") + describe(t);
  return out;
}

TEST(ProtobufSimplify, LiteralsThatOverflowCombineAsFloats) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  Expression x = placeholder("x");
  Expression sum = raw(CommutativeOpKind::Add,
                       {with_latex(placeholder("y"), "Y"), with_latex(raw(CommutativeOpKind::Add, {x, I(1)}), "S"),
                        I(big)});
  std::vector<Expression> terms = tw::pb::simplify_add_terms(sum.as<CommutativeOp>());
  ASSERT_EQ(terms.size(), 3u);
  ASSERT_TRUE(terms[2].is_number());
  EXPECT_TRUE(same_literal(terms[2].number(), tw::NumericValue::floating(9223372036854775808.0)));

  Expression product = raw(CommutativeOpKind::Mul,
                           {I(std::int64_t{1} << 62), with_latex(raw(CommutativeOpKind::Mul, {I(4), x}), "P")});
  std::vector<Expression> factors = ok(tw::pb::simplify_mul_terms(product.as<CommutativeOp>()));
  ASSERT_EQ(factors.size(), 2u);
  EXPECT_TRUE(same_literal(factors[0].number(), tw::NumericValue::floating(18446744073709551616.0)));
}

TEST(ProtobufSimplify, NestedLiteralsAndFactors) {
  Expression a = leaf("a"), b = leaf("b"), c = leaf("c");
  // [2, (3 a b c), z]: the nested literal leaves its place to c.
  Expression product = raw(CommutativeOpKind::Mul,
                           {I(2), with_latex(raw(CommutativeOpKind::Mul, {I(3), a, b, c}), "P"), leaf("z")});
  EXPECT_EQ(texts(ok(tw::pb::simplify_mul_terms(product.as<CommutativeOp>()))), texts({I(6), c, a, b, leaf("z")}));
  // A nested literal alone leaves nothing behind and leads the list.
  Expression lone = raw(CommutativeOpKind::Mul, {a, with_latex(raw(CommutativeOpKind::Mul, {I(5)}), "P")});
  EXPECT_EQ(texts(ok(tw::pb::simplify_mul_terms(lone.as<CommutativeOp>()))), texts({I(5), a}));
  // Zero literals of nested sums go before they could join the parent's.
  Expression sum = raw(CommutativeOpKind::Add, {I(5), with_latex(raw(CommutativeOpKind::Add, {a, F(0.0)}), "S")});
  EXPECT_EQ(texts(tw::pb::simplify_add_terms(sum.as<CommutativeOp>())), texts({a, I(5)}));
}

TEST(ProtobufSimplify, ANestedProductWithoutFactorsIsRefused) {
  Expression product =
      raw(CommutativeOpKind::Mul, {with_latex(placeholder("a"), "A"), raw(CommutativeOpKind::Mul, {})});
  tw::Result<tw::pb::Expr> r = tw::pb::serialize_expr(product);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cls, tw::ErrorClass::ProtobufSerializationError);
  EXPECT_EQ(r.error().message, "a product nested in a product has no factor, which the model format cannot store");
}

// LaTeX-carrying sums (or products) nested far deeper than a recursion
// could go are merged without one, each leaf written once, in order.
TEST(ProtobufSimplify, DeepNestsMergeIteratively) {
  constexpr int kDepth = 300'000;
  for (CommutativeOpKind kind : {CommutativeOpKind::Add, CommutativeOpKind::Mul}) {
    Expression x = placeholder("x");
    Expression chain = x;
    for (int k = 0; k < kDepth; ++k) chain = with_latex(raw(kind, {chain, x}), "L");
    tw::pb::Expr expr = ok(tw::pb::serialize_expr(chain));
    ASSERT_EQ(expr.expr_nodes.size(), 2u);
    const auto& root = std::get<tw::pb::field::kCommutativeOp>(expr.expr_nodes[expr.root_id].kind);
    EXPECT_EQ(root.term_ids, tw::pb::NodeIds(kDepth + 1, 0));
  }
}

}  // namespace
