// Reading e-classes back into model values: round trips of model values
// through their terms, folded constants, the nodes that only rewrites make,
// and the shapes that must not read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "constraint_hints/rewrite/analysis/from_detector_term.hpp"
#include "constraint_hints/rewrite/ast/into_detector_term.hpp"
#include "constraint_hints/rewrite/ast/term_text.hpp"
#include "model_nodes.hpp"
#include "print/printer.hpp"

namespace {

using namespace tw_test;
using tw::ast::DetectorEGraph;
using tw::ast::FlatTerm;
using tw::ast::Id;
using tw::ast::TermReader;

// Test wrapper around a DetectorEGraph. Each add inserts a flat term, calls rebuild, and only then
// calls find, so callers get the id the graph holds after its rebuild.
struct Graph {
  DetectorEGraph g;
  Id add(const FlatTerm& term) {
    Id id = g.add_expr(term);
    g.rebuild();
    return g.find(id);
  }
  // If the term text does not parse, the case is marked failed with the text shown, and an empty
  // FlatTerm is added instead so the caller still gets an id.
  Id add_text(std::string_view text) {
    auto term = tw::ast::parse_term(text);
    EXPECT_TRUE(term.ok()) << text;
    return add(term.ok() ? *term : FlatTerm{});
  }
  // Converts a model value into a flat term with add_into_expr, then adds that term like any
  // other.
  Id add_model(const tw::TreeRef& value) {
    FlatTerm term;
    tw::ast::add_into_expr(value, term);
    return add(term);
  }
  // Each call makes a new TermReader over this graph.
  TermReader reader() const { return TermReader(g); }
};

std::string text_of(const std::optional<Expression>& e) { return e ? tw::plain_text(*e) : "<none>"; }

// Each case is a model value that is turned into a term, read back, and compared with == against
// the original. The cases cover placeholders with dimensions, elements over a range and over a
// subscripted placeholder, shaped and bounded decision variables, array lengths, a float power,
// mod, min, and sums and products with and without conditions.
TEST(FromDetectorTerm, ModelValuesReadBackAsThemselves) {
  Expression n = placeholder("n");
  Expression i = element("i", I(0), n);
  Expression p = placeholder("p", 2);
  Expression j = element_in("j", subscript(p, {i}));
  Expression x = binary_var("x", {n, I(3)});
  Expression y = decision_var(tw::DecisionVarKind::Integer, "y", {n}, I(-2), placeholder("ub", 1));
  const Expression cases[] = {
      n,
      p,
      i,
      j,
      subscript(x, {i, I(2)}),
      subscript(y, {i}),
      array_length(p, 1),
      array_length(subscript(p, {I(0)}), 0),
      unary(tw::UnaryOpKind::Log2, n),
      pow(n, F(2.5)),
      mod(n, I(4)),
      min_of({n, I(1)}),
      sum_over(i, subscript(x, {i, I(0)})),
      sum_over(i, subscript(x, {i, I(0)}), compare(tw::ComparisonOpKind::NotEqual, i, I(0))),
      prod_over(j, j, logical(tw::LogicalOpKind::Or, {compare(tw::ComparisonOpKind::LessThan, j, n),
                                                      compare(tw::ComparisonOpKind::Equal, n, I(1))})),
  };
  for (const Expression& e : cases) {
    // A fresh graph for each case keeps classes from earlier cases from merging with this one.
    Graph g;
    Id id = g.add_model(e);
    std::optional<Expression> back = g.reader().expression(id);
    ASSERT_TRUE(back) << tw::plain_text(e);
    EXPECT_TRUE(*back == e) << tw::plain_text(e) << " read back as " << tw::plain_text(*back);
  }
}

TEST(FromDetectorTerm, ReadsTheStoredNodeAsWritten) {
  // Folded classes give literals by the integer rule; sums keep their
  // nesting and the place of their literal.
  struct Case {
    std::string term;
    std::string text;
  };
  // These term texts, a placeholder q and a binary decision variable x with an empty shape, are
  // spliced into several cases below.
  const std::string P = "(placeholder 'q' none false 0 none)";
  const std::string X = "(dv 'x' (list) Binary 0 1)";
  // Cases read as follows. "(+ 1 2)" folds to 3. "-0" reads as 0. A sum of quoted texts does not
  // read. A reciprocal of a placeholder reads as a power of -1, while a reciprocal of a decision
  // variable, a list, and true do not read.
  const Case cases[] = {
      {"(+ 1 2)", "3"},
      {"2.5", "2.5"},
      {"-0", "0"},
      {"(- 2)", "-2"},
      {"(+ 1 (+ (+ 'a' 'b') 'c'))", "<none>"},
      {("(+ (+ " + P + " " + X + ") " + P + ")"), "q + x + q"},
      {("(+ 1 " + P + ")"), "1 + q"},
      {("(- " + P + ")"), "- q"},
      {("(recip " + P + ")"), "(q ** -1)"},
      {("(recip " + X + ")"), "<none>"},
      {"(list 1 2)", "<none>"},
      {"true", "<none>"},
  };
  for (const Case& c : cases) {
    Graph g;
    Id id = g.add_text(c.term);
    EXPECT_EQ(text_of(g.reader().expression(id)), c.text) << c.term;
  }
}

// literal_of_float gives an integer literal for a whole value such as 3.0 or -0.0, and a float for
// 2.5, NaN or infinity. count_of_float accepts only non-negative whole values that fit in 64
// unsigned bits, so -1, 2.5, NaN, infinity, 1e300 and 2**64 all give none.
TEST(FromDetectorTerm, ConstantsAndCounts) {
  EXPECT_EQ(tw::ast::literal_of_float(3.0), tw::NumericValue::integer(3));
  EXPECT_TRUE(tw::ast::literal_of_float(3.0).is_integer());
  EXPECT_TRUE(tw::ast::literal_of_float(-0.0).is_integer());
  EXPECT_TRUE(tw::ast::literal_of_float(2.5).is_float());
  EXPECT_TRUE(tw::ast::literal_of_float(std::nan("")).is_float());
  EXPECT_TRUE(tw::ast::literal_of_float(HUGE_VAL).is_float());
  EXPECT_EQ(tw::ast::count_of_float(3.0), 3u);
  EXPECT_EQ(tw::ast::count_of_float(-0.0), 0u);
  for (double bad : {-1.0, 2.5, std::nan(""), HUGE_VAL, 1e300, 18446744073709551616.0})
    EXPECT_FALSE(tw::ast::count_of_float(bad)) << bad;
  // Past the signed range a whole float stays a float, not the saturated
  // 2**63 - 1.
  EXPECT_TRUE(tw::ast::literal_of_float(9223372036854775808.0).is_float());
  // -2**63 is exactly INT64_MIN, so it becomes an integer, while +2**63 on the line above has no
  // int64 value and stays a float.
  EXPECT_EQ(tw::ast::literal_of_float(-9223372036854775808.0), tw::NumericValue::integer(INT64_MIN));

  const std::int64_t least = std::numeric_limits<std::int64_t>::min();
  // -INT64_MIN has no int64 value; the expected result here is INT64_MIN itself.
  EXPECT_EQ(tw::ast::negated_literal(tw::NumericValue::integer(least)).as_integer(), least);
  EXPECT_EQ(tw::ast::negated_literal(tw::NumericValue::integer(5)).as_integer(), -5);
  // The sign bit is checked because -0.0 == 0.0 would pass either way.
  EXPECT_TRUE(std::signbit(tw::ast::negated_literal(tw::NumericValue::floating(0.0)).as_float()));

  // A folded range reads as a range of floats, also when whole.
  Graph g;
  Id e = g.add_text("(elem 'i' 0 (range 0 (+ 2 3)))");
  std::optional<Expression> i = g.reader().expression(e);
  ASSERT_TRUE(i);
  const tw::Set& set = i->as<tw::Element>().belong_to();
  ASSERT_EQ(set.kind(), tw::SetKind::Range);
  EXPECT_TRUE(set.start().number().is_float());
  // The end (+ 2 3) folds to 5, compared through to_double since it is held as a float.
  EXPECT_EQ(set.end().number().to_double(), 5.0);
}

// condition reads comparisons. A negated comparison reads as the opposite comparison, so ! of p <
// q gives p >= q. A negated literal and a bare placeholder give none.
TEST(FromDetectorTerm, Conditions) {
  struct Case {
    std::string term;
    std::string text;  // of the condition, "<none>" when unreadable
  };
  const std::string P = "(placeholder 'p' none false 0 none)";
  const std::string Q = "(placeholder 'q' none false 0 none)";
  const std::string lt = "(cmp [<] " + P + " " + Q + ")";
  const Case cases[] = {
      {lt, "p < q"},
      {("(! " + lt + ")"), "p >= q"},
      {"(! 1)", "<none>"},
      {P, "<none>"},
  };
  for (const Case& c : cases) {
    Graph g;
    Id id = g.add_text(c.term);
    std::optional<ConditionalExpr> cond = g.reader().condition(id);
    EXPECT_EQ(cond ? tw::plain_text(*cond) : "<none>", c.text) << c.term;
  }
  // One shared graph holds all the remaining terms of this test.
  Graph g;
  // Nested nodes stay nested.
  auto nested = g.reader().condition(g.add_text("(&& (&& " + lt + " " + lt + ") " + lt + ")"));
  ASSERT_TRUE(nested);
  // The outer And keeps two terms, the inner And and the last comparison, instead of flattening
  // into three comparisons.
  const auto& outer = nested->as<tw::LogicalOp>();
  ASSERT_EQ(outer.terms().size(), 2u);
  EXPECT_EQ(outer.terms()[0].code(), tw::NodeCode::LogicalOp);
  EXPECT_EQ(outer.terms()[1].code(), tw::NodeCode::ComparisonOp);

  // optional_condition separates three outcomes. "true" reads as a present, empty And, and "false"
  // as an empty Or. "none" reads as a present outer optional that holds no condition, unlike a
  // failed reading, which would be an empty outer optional.
  auto t = g.reader().optional_condition(g.add_text("true"));
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->code(), tw::NodeCode::LogicalOp);
  EXPECT_EQ((*t)->as<tw::LogicalOp>().kind(), tw::LogicalOpKind::And);
  EXPECT_TRUE((*t)->as<tw::LogicalOp>().terms().empty());
  auto f = g.reader().optional_condition(g.add_text("false"));
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->as<tw::LogicalOp>().kind(), tw::LogicalOpKind::Or);
  auto none = g.reader().optional_condition(g.add_text("none"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(FromDetectorTerm, ListsSubscriptsAndElements) {
  Graph g;
  const std::string E = "(elem 'i' 0 (range 0 3))";
  const std::string X = "(dv 'x' (list 3) Binary 0 1)";
  // The reader is made once and then used on terms added to the graph afterwards.
  TermReader r = g.reader();
  EXPECT_EQ(r.expressions(g.add_text("(list)"))->size(), 0u);
  EXPECT_EQ(r.expressions(g.add_text("(list 1 (+ 1 1))"))->size(), 2u);
  EXPECT_EQ(r.expressions(g.add_text(E))->size(), 1u);  // a node alone is a list of itself
  // subscripts refuses an empty list, and a list holding a decision variable with a shape; an
  // element plus a literal gives two subscripts.
  EXPECT_FALSE(r.subscripts(g.add_text("(list)")));
  EXPECT_FALSE(r.subscripts(g.add_text("(list " + X + ")")));
  EXPECT_EQ(r.subscripts(g.add_text("(list " + E + " 1)"))->size(), 2u);
  EXPECT_EQ(r.elements(g.add_text("(list " + E + ")"))->size(), 1u);
  EXPECT_FALSE(r.elements(g.add_text("(list 1)")));
  // A subscript whose list is empty does not read, nor does what holds it.
  EXPECT_FALSE(r.expression(g.add_text("(+ 1 (subscript " + X + " 0 (list)))")));
  // A reduction over two indices does not read.
  EXPECT_FALSE(r.expression(g.add_text("(sum (list " + E + " " + E + ") none 1)")));
  // A scalar decision variable reads with an empty shape; its bounds as
  // written.
  std::optional<Expression> x = r.expression(g.add_text("(dv 'x' (list) Integer -1 (placeholder 'u' none false 1 none))"));
  ASSERT_TRUE(x);
  EXPECT_EQ(x->as<tw::DecisionVar>().ndim(), 0u);
  EXPECT_EQ(x->as<tw::DecisionVar>().upper_bound().code(), tw::NodeCode::Placeholder);
  // text reads a quoted term as its bare contents.
  EXPECT_EQ(r.text(g.add_text("'name'")), "name");
}

// The term is a chain of 100000 Abs nodes. Converting it, adding it and reading it back must all
// finish and round trip, which a reader recursing once per level could not rely on with a normal
// call stack.
TEST(FromDetectorTerm, DeepTermsNeedNoDeepStack) {
  Expression n = placeholder("n");
  Expression e = n;
  for (int k = 0; k < 100000; ++k) e = unary(tw::UnaryOpKind::Abs, e);
  Graph g;
  Id id = g.add_model(e);
  std::optional<Expression> back = g.reader().expression(id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == e);
}

}  // namespace
