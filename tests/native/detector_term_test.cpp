// The detector term language: reading nodes from operator texts, their
// order and hash, the term printer, and the conversion of model values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"
#include "constraint_hints/rewrite/ast/term_text.hpp"
#include "model/constraint.hpp"
#include "model_nodes.hpp"

namespace {

using namespace tw_test;
using tw::ast::DetectorTerm;
using tw::ast::FlatTerm;
using tw::ast::TermKind;

// Reads one node from its operator text and its child ids. The ids are positions in a flat term
// and are all 0 in these tests, because only their count affects reading.
tw::Result<DetectorTerm> read(std::string_view text, std::vector<tw::ast::Id> ids = {}) {
  return DetectorTerm::from_op(text, std::move(ids));
}

// intern gives one Symbol per distinct text, however the string was built, and symbol_text maps it
// back. The empty text interns and round-trips too.
TEST(Interner, OneSymbolPerText) {
  tw::Symbol a = tw::intern("alpha"), b = tw::intern("beta");
  EXPECT_NE(a, b);
  EXPECT_EQ(tw::intern(std::string("alp") + "ha"), a);
  EXPECT_EQ(tw::symbol_text(b), "beta");
  EXPECT_EQ(tw::symbol_text(tw::intern("")), "");
}

// The text and the child count together pick the kind. "list" takes any count, while "-" with one
// child is Neg but "-3" with none is a Float. NaN and -inf read as floats, and quoted text, even
// empty, reads as a string literal.
TEST(DetectorTerm, ReadsOperatorTexts) {
  struct Case {
    const char* text;
    std::size_t children;
    TermKind kind;
  };
  const Case cases[] = {
      {"list", 0, TermKind::List},       {"list", 3, TermKind::List},
      {"-", 1, TermKind::Neg},           {"-3", 0, TermKind::Float},
      {"+2.5e3", 0, TermKind::Float},    {"NaN", 0, TermKind::Float},
      {"-inf", 0, TermKind::Float},      {"true", 0, TermKind::Bool},
      {"FLOAT", 0, TermKind::DataType},  {"Binary", 0, TermKind::DVarKind},
      {"[<=]", 0, TermKind::ComparisonOpKind}, {"none", 0, TermKind::Nothing},
      {"'x y'", 0, TermKind::StringLit}, {"''", 0, TermKind::StringLit},
      {"dv", 5, TermKind::DecisionVar},  {"||", 2, TermKind::Or},
      {"arr-len", 2, TermKind::ArrayLength}, {"constraint", 3, TermKind::Constraint},
  };
  for (const Case& c : cases) {
    auto t = read(c.text, std::vector<tw::ast::Id>(c.children, 0));
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(t->kind(), c.kind) << c.text;
    EXPECT_EQ(t->children().size(), c.children) << c.text;
  }
  // Each of these fails: abs with no children or with two, "-" with two, a capitalised None,
  // nan(1), a doubled sign, a double quote or an unknown \q escape inside a string, and a leaf
  // given a child.
  for (auto [text, children] : {std::pair{"abs", 0}, {"abs", 2}, {"-", 2}, {"None", 0}, {"nan(1)", 0},
                                {"++1", 0}, {"'a\"b'", 0}, {"'a\\qb'", 0}, {"true", 1}}) {
    EXPECT_FALSE(read(text, std::vector<tw::ast::Id>(children, 0)).ok()) << text;
  }
  // The escape \' inside a string literal becomes a plain quote in the symbol's text.
  EXPECT_EQ(tw::symbol_text(read("'it\\'s'")->symbol()), "it's");
}

TEST(DetectorTerm, LeafReaderMessages) {
  // A lone quote is too short to be a string. A missing closing quote and a missing opening quote
  // each get their own message.
  EXPECT_EQ(tw::ast::string_lit_from_text("'").error().message, "Premature end of string literal: \"'\"");
  EXPECT_EQ(tw::ast::string_lit_from_text("'ab").error().message, "String literal must end with a single quote");
  EXPECT_EQ(tw::ast::string_lit_from_text("ab'").error().message, "String literal must start with a single quote");
  EXPECT_EQ(tw::ast::nothing_from_text("None").error().message, "Expected `none', but got \"None\"");
}

TEST(DetectorTerm, EqualityOrderAndHash) {
  // NaNs of either sign compare equal and hash alike, as do 0.0 and -0.0. Infinity sorts below
  // NaN.
  auto nan1 = DetectorTerm::number(std::nan("")), nan2 = DetectorTerm::number(-std::nan(""));
  EXPECT_EQ(nan1, nan2);
  EXPECT_EQ(nan1.hash(), nan2.hash());
  EXPECT_EQ(DetectorTerm::number(0.0), DetectorTerm::number(-0.0));
  EXPECT_EQ(DetectorTerm::number(0.0).hash(), DetectorTerm::number(-0.0).hash());
  EXPECT_LT(DetectorTerm::number(std::numeric_limits<double>::infinity()), nan1);
  // Kind first, then children; a shorter list before its extensions.
  EXPECT_LT(DetectorTerm::list({5, 6}), DetectorTerm::op(TermKind::Abs, {0}));
  EXPECT_LT(DetectorTerm::list({1, 2}), DetectorTerm::list({1, 2, 0}));
  EXPECT_LT(DetectorTerm::list({1, 2}), DetectorTerm::list({1, 3}));
  EXPECT_LT(DetectorTerm::boolean(false), DetectorTerm::boolean(true));
  EXPECT_EQ(DetectorTerm::nothing(), *read("none"));
  // Reading "3.0" gives the same node as the number 3.
  EXPECT_EQ(DetectorTerm::number(3), *read("3.0"));
  // Pattern matching compares leaves by payload, operators by child count.
  EXPECT_TRUE(DetectorTerm::op(TermKind::Add, {4, 5}).matches(DetectorTerm::op(TermKind::Add, {0, 1})));
  EXPECT_FALSE(DetectorTerm::number(1).matches(DetectorTerm::number(2)));
  EXPECT_FALSE(DetectorTerm::list({1}).matches(DetectorTerm::list({})));
}

// The hashcons finds a node by its whole key alone, and rebuilding sorts
// by order keys: both must agree with equality and order on every pair of
// nodes that has them, and be absent where they cannot be exact.
TEST(DetectorTerm, KeysAgreeWithEqualityAndOrder) {
  // These thresholds are borne out by the checks below. Two children need ids below 2^28 (kBig)
  // for a whole key, and three children need ids below 2^19 (kMid). An order key needs ids below
  // 2^19 even with two children, as the Add with kMid shows.
  constexpr tw::ast::Id kBig = tw::ast::Id{1} << 28, kMid = tw::ast::Id{1} << 19;
  // The nodes differ pairwise only in child order, kind, an id at a threshold, or a leaf payload.
  // The leaves include both signed zeros and NaNs of either sign.
  const std::vector<DetectorTerm> nodes = {
      DetectorTerm::op(TermKind::Neg, {0}),
      DetectorTerm::op(TermKind::Neg, {7}),
      DetectorTerm::op(TermKind::Neg, {kMid - 1}),
      DetectorTerm::op(TermKind::Recip, {0}),
      DetectorTerm::op(TermKind::Add, {0, 1}),
      DetectorTerm::op(TermKind::Add, {1, 0}),
      DetectorTerm::op(TermKind::Add, {1, kMid - 1}),
      DetectorTerm::op(TermKind::Add, {2, 0}),
      DetectorTerm::op(TermKind::Mul, {0, 1}),
      DetectorTerm::op(TermKind::Add, {kMid, 3}),
      DetectorTerm::op(TermKind::Add, {kBig - 1, kBig - 1}),
      DetectorTerm::op(TermKind::Sum, {1, 2, 3}),
      DetectorTerm::op(TermKind::Sum, {1, 3, 2}),
      DetectorTerm::op(TermKind::Constraint, {0, 5, 4}),
      DetectorTerm::op(TermKind::Constraint, {0, 4, 5}),
      DetectorTerm::op(TermKind::Constraint, {kMid - 1, 0, kMid - 1}),
      DetectorTerm::op(TermKind::Constraint, {0, kMid, 4}),
      DetectorTerm::op(TermKind::Placeholder, {1, 2, 3, 4, 5}),
      DetectorTerm::list({1, 2}),
      DetectorTerm::number(0),
      DetectorTerm::boolean(true),
      DetectorTerm::number(-0.0),
      DetectorTerm::number(1),
      DetectorTerm::number(-2.5),
      DetectorTerm::number(std::nan("")),
      DetectorTerm::number(-std::nan("1")),
      DetectorTerm::boolean(false),
      DetectorTerm::nothing(),
  };
  // Which nodes have keys: small children of one or two, or smaller of
  // three, and leaves but floats of many bits (whole keys); small children
  // of one to three (order keys); no list.
  EXPECT_NE(nodes[6].exact_key(), 0u);
  EXPECT_NE(nodes[10].exact_key(), 0u);
  EXPECT_EQ(DetectorTerm::op(TermKind::Add, {kBig, 0}).exact_key(), 0u);
  EXPECT_NE(nodes[11].exact_key(), 0u);
  EXPECT_NE(nodes[15].exact_key(), 0u);
  EXPECT_EQ(nodes[16].exact_key(), 0u);
  // Five children are too many for a whole key, and likewise for an order key below.
  EXPECT_EQ(nodes[17].exact_key(), 0u);
  EXPECT_NE(nodes[11].order_key(), 0u);
  EXPECT_EQ(nodes[9].order_key(), 0u);
  EXPECT_EQ(nodes[17].order_key(), 0u);
  EXPECT_EQ(nodes[18].exact_key(), 0u);
  // 0.1 has no whole key, while 0, 1 and -2.5 do.
  EXPECT_EQ(DetectorTerm::number(0.1).exact_key(), 0u);
  // No leaf and no list has an order key.
  for (std::size_t k : {18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) EXPECT_EQ(nodes[k].order_key(), 0u) << k;
  for (std::size_t k : {19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) EXPECT_NE(nodes[k].exact_key(), 0u) << k;
  // A key of 0 means the node has none, so such pairs are skipped. For every other pair, whole-key
  // equality must match ==, and the order keys must match both < and ==.
  for (const DetectorTerm& a : nodes) {
    for (const DetectorTerm& b : nodes) {
      if (a.exact_key() != 0 && b.exact_key() != 0) EXPECT_EQ(a.exact_key() == b.exact_key(), a == b);
      if (a.order_key() != 0 && b.order_key() != 0) {
        EXPECT_EQ(a.order_key() < b.order_key(), a < b);
        EXPECT_EQ(a.order_key() == b.order_key(), a == b);
      }
    }
  }
}

// Parses term text into a FlatTerm. On failure it records a test failure and returns an empty
// term, so the caller can still go on.
FlatTerm flat(std::string_view text) {
  auto term = tw::ast::parse_term(text);
  EXPECT_TRUE(term.ok()) << text;
  return term.ok() ? std::move(term).value() : FlatTerm{};
}

// Printing a parsed term reproduces its text exactly, including escapes, -inf, NaN and empty
// lists. "-0" keeps its sign in print even though -0 compares equal to 0.
TEST(TermText, PrintsAndReadsBack) {
  const char* texts[] = {
      "(constraint [=] (sum (list (elem 'i' 0 (range 0 (placeholder 'N' none false 0 (list))))) none 'x') 1)",
      "(+ 0 (- 2.5))", "(&& true (! false))", "(list)", "(dv 'x' (list) Binary -inf NaN)", "'a\\'b'"};
  for (const char* text : texts) EXPECT_EQ(tw::ast::term_text(flat(text)), text);
  EXPECT_EQ(tw::ast::term_text(flat("-0")), "-0");
}

// Flattens a model value into a fresh FlatTerm and prints it.
std::string term_of(const tw::TreeRef& value) {
  FlatTerm term;
  tw::ast::add_into_expr(value, term);
  return tw::ast::term_text(term);
}

// A placeholder with neither a dimension count nor a shape prints as "none false 0 (list)".
Expression scalar_placeholder(std::string name) {
  return Expression(ok(tw::Placeholder::try_new(std::move(name), std::nullopt, std::nullopt, std::nullopt, false,
                                                std::nullopt, std::nullopt)));
}

// The constraint is sum over i of x[i] = 1, where x is a binary vector of length N.
TEST(IntoDetectorTerm, OneHotConstraintInNodeOrder) {
  Expression n = scalar_placeholder("N");
  Expression i = element("i", I(0), n);
  Expression x = binary_var("x", {n});
  Expression body = sum_over(i, subscript(x, {i}));
  auto c = ok(tw::PyConstraint::try_new("c", tw::ConstraintSense::Equal, body, I(1), tw::ForallList{}));
  FlatTerm term = tw::ast::into_detector_term(c);

  const std::string N = "(placeholder 'N' none false 0 (list))";
  EXPECT_EQ(tw::ast::term_text(term), "(constraint [=] (sum (list (elem 'i' 0 (range 0 " + N +
                                          "))) none (subscript (dv 'x' (list " + N +
                                          ") Binary 0 1) 0 (list (elem 'i' 0 (range 0 " + N + "))))) 1)");
  // Each node as its operator and child positions, or its leaf text.
  std::vector<std::string> nodes;
  // Each leaf prints as its text, and each operator as its text followed by its child ids.
  for (const DetectorTerm& t : term.nodes()) {
    std::string s;
    if (t.is_leaf()) {
      tw::ast::append_leaf_text(s, t);
    } else {
      s = std::string(tw::ast::op_text(t.kind()));
      for (auto id : t.children()) s += " " + std::to_string(id);
    }
    nodes.push_back(s);
  }
  // Children always precede their parents, and repeated values such as N and i are stored again
  // rather than shared. Parts are not emitted in the order they are listed. In "placeholder 5 6 7
  // 8 4", the shape list (id 4) is emitted before the name but listed last. Likewise "subscript 37
  // 38 25" emits its subscript list (25) before the variable.
  const std::vector<std::string> want = {
      "[=]", "'i'", "0", "0", "list", "'N'", "none", "false", "0", "placeholder 5 6 7 8 4", "range 3 9",
      "elem 1 2 10", "list 11", "none",
      "'i'", "0", "0", "list", "'N'", "none", "false", "0", "placeholder 18 19 20 21 17", "range 16 22",
      "elem 14 15 23", "list 24",
      "'x'", "list", "'N'", "none", "false", "0", "placeholder 28 29 30 31 27", "list 32", "Binary", "0", "1",
      "dv 26 33 34 35 36", "0", "subscript 37 38 25", "sum 12 13 39", "1", "constraint 0 40 41"};
  EXPECT_EQ(nodes, want);
}

TEST(IntoDetectorTerm, ShapesOfModelValues) {
  Expression a = scalar_placeholder("a"), b = scalar_placeholder("b"), c = scalar_placeholder("c");
  const std::string A = "(placeholder 'a' none false 0 (list))", B = "(placeholder 'b' none false 0 (list))",
                    C = "(placeholder 'c' none false 0 (list))";
  // Given only a dimension count of 2, a placeholder prints its shape as none. Given the partial
  // shape {none, 3}, its count is taken from the shape's length, 2.
  Expression by_ndim = Expression(ok(tw::Placeholder::try_new("p", 2, std::nullopt, tw::PyDataType::Integer, true,
                                                              std::nullopt, std::nullopt)));
  tw::Placeholder::Shape partial = {std::nullopt, I(3)};
  Expression by_shape =
      Expression(ok(tw::Placeholder::try_new("q", std::nullopt, partial, std::nullopt, false, std::nullopt, std::nullopt)));
  Expression i = element("i", I(0), I(4));
  auto cond = compare(tw::ComparisonOpKind::NotEqual, i, I(0));
  // Sums and Ors of three terms print as left-nested binary nodes, and a product puts the number 3
  // first. An empty min is inf, and a one-element max is that element. An empty And is true and an
  // empty Xor false, and F(3.0) prints as 3.
  const std::pair<std::string, std::string> cases[] = {
      {term_of(binary_var("x")), "(dv 'x' (list) Binary 0 1)"},
      {term_of(by_ndim), "(placeholder 'p' INTEGER true 2 none)"},
      {term_of(by_shape), "(placeholder 'q' none false 2 (list none 3))"},
      {term_of(Expression(tw::CommutativeOp::add({a, b, c}))), "(+ (+ " + A + " " + B + ") " + C + ")"},
      {term_of(Expression(tw::CommutativeOp::mul({a, I(3)}))), "(* 3 " + A + ")"},
      {term_of(min_of({})), "inf"},
      {term_of(max_of({a})), A},
      {term_of(logical(tw::LogicalOpKind::And, {})), "true"},
      {term_of(logical(tw::LogicalOpKind::Xor, {})), "false"},
      {term_of(logical(tw::LogicalOpKind::Or, {cond, cond, cond})),
       "(|| (|| (cmp [!=] (elem 'i' 0 (range 0 4)) 0) (cmp [!=] (elem 'i' 0 (range 0 4)) 0)) (cmp [!=] (elem 'i' 0 "
       "(range 0 4)) 0))"},
      {term_of(prod_over(i, a, cond)), "(prod (list (elem 'i' 0 (range 0 4))) (cmp [!=] (elem 'i' 0 (range 0 4)) 0) " + A + ")"},
      {term_of(unary(tw::UnaryOpKind::Log10, F(3.0))), "(log10 3)"},
      {term_of(mod(a, I(7))), "(% " + A + " 7)"},
      {term_of(array_length(by_ndim, 1)), "(arr-len (placeholder 'p' INTEGER true 2 none) 1)"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// The sides stay in the given order, 3 first, rather than being swapped to put the variable on the
// left.
TEST(IntoDetectorTerm, ConstraintKeepsItsSides) {
  Expression x = binary_var("x");
  auto c = ok(tw::PyConstraint::try_new("c", tw::ConstraintSense::GreaterThanEq, I(3), x, tw::ForallList{}));
  FlatTerm term = tw::ast::into_detector_term(c);
  EXPECT_EQ(tw::ast::term_text(term), "(constraint [>=] 3 (dv 'x' (list) Binary 0 1))");
  // The first node is the comparison kind matching the GreaterThanEq sense.
  EXPECT_EQ(term[0], DetectorTerm::comparison_kind(tw::ComparisonOpKind::GreaterThanEqual));
}

TEST(IntoDetectorTerm, DeepChainsNeedNoNativeRecursion) {
  Expression e = F(1.5);
  const int depth = 200000;
  // Builds 200000 nested abs nodes around one float leaf.
  for (int k = 0; k < depth; ++k) e = unary(tw::UnaryOpKind::Abs, e);
  FlatTerm term;
  // The leaf gets id 0 and each abs the next id, so the root's id equals the depth.
  EXPECT_EQ(tw::ast::add_into_expr(e, term), static_cast<tw::ast::Id>(depth));
  std::string text = tw::ast::term_text(term);
  // Each level adds "(abs " and ")" for 6 characters, and the leaf adds "1.5" for 3. That gives
  // 200000 × 6 + 3 characters.
  EXPECT_EQ(text.size(), depth * 6 + 3u);
}

}  // namespace
