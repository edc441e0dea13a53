// The term analysis: folding, costs and type hints of e-classes, the merge
// order of records, and the constant's leaf that modify adds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "constraint_hints/rewrite/analysis/term_analysis.hpp"
#include "constraint_hints/rewrite/ast/term_text.hpp"

namespace {

using namespace tw::ast;

FlatTerm flat(std::string_view text) {
  auto term = tw::ast::parse_term(text);
  EXPECT_TRUE(term.ok()) << text;
  return term.ok() ? std::move(term).value() : FlatTerm{};
}

// A scalar placeholder: a node of cost 1 with the Scalar hint.
const std::string P = "(placeholder 'p' none false 0 (list))";

struct Graph {
  DetectorEGraph g;
  Id add(std::string_view text) {
    Id id = g.add_expr(flat(text));
    g.rebuild();
    return g.find(id);
  }
  const AnalysisData& data(std::string_view text) { return g[add(text)].data; }
};

std::string folded_text(const AnalysisData& d) {
  if (!d.constant()) return "node";
  FlatTerm t;
  add_into_expr(*d.constant(), t);
  std::string out;
  // Constants here are leaves, lists of leaves or ranges of two leaves.
  for (const DetectorTerm& n : t.nodes()) {
    if (!out.empty()) out += ' ';
    if (n.is_leaf()) {
      out += n.kind() == TermKind::Float ? std::to_string(n.float_value()) : "leaf";
    } else {
      out += std::string(op_text(n.kind()));
    }
  }
  return out;
}

TEST(TermAnalysis, FoldsCostsAndHints) {
  struct Case {
    std::string text;
    std::string folded;  // "node", or the constant's nodes
    std::uint64_t cost;
    TypeHint hint;
  };
  const Case cases[] = {
      {"(+ 1 2)", "3.000000", 0, TypeHint::Scalar},
      {"(recip 0)", "inf", 0, TypeHint::Scalar},
      {"(ln -1)", "-nan", 0, TypeHint::Scalar},
      {"(min NaN 3)", "3.000000", 0, TypeHint::Scalar},
      {"(max 2 NaN)", "2.000000", 0, TypeHint::Scalar},
      {"(% 7 -3)", "1.000000", 0, TypeHint::Scalar},
      {"(% -7 3)", "-1.000000", 0, TypeHint::Scalar},
      {"(% 7.5 2)", "node", 1, TypeHint::Scalar},
      {"(% 1 0)", "node", 1, TypeHint::Scalar},
      {"(% -9223372036854775808 -1)", "0.000000", 0, TypeHint::Scalar},
      {"(% 1e300 7)", "node", 1, TypeHint::Scalar},
      {"(list 1 2)", "1.000000 2.000000 list", 0, TypeHint::Any},
      {"(list)", "list", 0, TypeHint::Any},
      {"(list " + P + " 2)", "node", 1 + 2 + 1, TypeHint::Any},
      {"(range 0 5)", "0.000000 5.000000 range", 0, TypeHint::Any},
      {"(range 0 " + P + ")", "node", 2, TypeHint::Any},
      {"(cmp [=] 1 1)", "node", 1, TypeHint::Bool},
      {"(! true)", "leaf", 0, TypeHint::Bool},
      {"(&& true (cmp [<] 1 " + P + "))", "node", 1 + 0 + 2, TypeHint::Bool},
      {"(^ true false)", "leaf", 0, TypeHint::Bool},
      {"(+ true 1)", "node", 1, TypeHint::Any},
      {P, "node", 1, TypeHint::Scalar},
      {"(placeholder 'q' none false 1 none)", "node", 1, TypeHint::Any},
      {"(dv 'x' (list) Binary 0 1)", "node", 1, TypeHint::Scalar},
      {"(dv 'x' (list " + P + ") Binary 0 1)", "node", 1 + 1 + 2, TypeHint::Any},
      {"(sum (list (elem 'i' 0 (range 0 4))) none (* 2 " + P + "))", "node", 1 + (1 + 1 + 1) + 0 + 2, TypeHint::Any},
      {"(subscript (dv 'x' (list 3) Binary 0 1) 0 (list 1))", "node", 2, TypeHint::Scalar},
      {"'name'", "leaf", 0, TypeHint::String},
      {"none", "leaf", 0, TypeHint::Any},
  };
  for (const Case& c : cases) {
    Graph g;
    const AnalysisData& d = g.data(c.text);
    EXPECT_EQ(folded_text(d), c.folded) << c.text;
    EXPECT_EQ(d.cost, c.cost) << c.text;
    EXPECT_EQ(d.type_hint, c.hint) << c.text;
  }
}

// A numeric node folds only to its exact real result (or to the value IEEE
// arithmetic defines without rounding: infinities and NaN); a node whose
// fold would round, overflow or underflow stays a node of the unfolded
// cost, with its hint.
TEST(TermAnalysis, FoldsOnlyExactResults) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double least = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string text;
    std::optional<double> folded;  // nothing: stays a node
  };
  const Case cases[] = {
      // Sums: exact unless the sum needs more than 53 bits or overflows.
      {"(+ 10 -9)", 1.0},
      {"(+ 0.5 1)", 1.5},
      {"(+ 0.1 -0.1)", 0.0},
      {"(+ 0.1 0.2)", std::nullopt},
      {"(+ 1.1 -0.1)", std::nullopt},
      {"(+ 9007199254740992 1)", std::nullopt},  // 2^53 + 1
      {"(+ 9007199254740992 2)", 9007199254740994.0},
      {"(+ 5e-324 5e-324)", 2 * least},
      {"(+ 1e308 1e308)", std::nullopt},
      {"(+ inf 1)", inf},
      {"(+ inf -inf)", nan},
      // Products: exact when the product of the odd parts fits 53 bits and
      // the result lies within the doubles, subnormals included.
      {"(* 3 0.5)", 1.5},
      {"(* 0.1 10)", std::nullopt},
      {"(* 0.1 2)", 0.2},
      {"(* 3 (recip 243))", std::nullopt},
      {"(* 94906267 94906267)", std::nullopt},  // odd, 2^53 < 94906267^2 < 2^64
      {"(* 67108864 134217728)", 9007199254740992.0},
      {"(* 1e200 1e200)", std::nullopt},
      {"(* 1e-200 1e-200)", std::nullopt},
      {"(* 5e-324 0.5)", std::nullopt},  // below the least subnormal
      {"(* 5e-324 2)", 2 * least},
      {"(* 0 inf)", nan},
      {"(* -2 inf)", -inf},
      // Reciprocals: exact for powers of two within range.
      {"(recip 4)", 0.25},
      {"(recip -0.125)", -8.0},
      {"(recip 3)", std::nullopt},
      {"(recip 81)", std::nullopt},
      {"(recip 0)", inf},
      {"(recip -inf)", -0.0},
      {"(recip 5e-324)", std::nullopt},  // 2^1074 overflows
      // Powers: integer powers that fit, exact roots, and IEEE's special
      // values.
      {"(** 2 10)", 1024.0},
      {"(** -3 3)", -27.0},
      {"(** 3 -1)", std::nullopt},
      {"(** 4 -1)", 0.25},
      {"(** 4 0.5)", 2.0},
      {"(** 2.25 0.5)", 1.5},
      {"(** 16 -0.75)", 0.125},
      {"(** 2 0.5)", std::nullopt},
      {"(** 10 400)", std::nullopt},
      {"(** 3 34)", std::nullopt},  // 3^34 > 2^53
      {"(** 3 33)", 5559060566555523.0},
      {"(** -1 1e300)", 1.0},
      {"(** 7 0)", 1.0},
      {"(** 0 -1)", inf},
      {"(** -8 0.5)", nan},
      // Logarithms: rational only at powers of the base.
      {"(ln 1)", 0.0},
      {"(ln 2)", std::nullopt},
      {"(ln 0)", -inf},
      {"(log2 8)", 3.0},
      {"(log2 0.125)", -3.0},
      {"(log2 5e-324)", -1074.0},
      {"(log2 3)", std::nullopt},
      {"(log10 1000)", 3.0},
      {"(log10 1e22)", 22.0},
      {"(log10 1e23)", std::nullopt},  // not exactly 10^23
      {"(log10 0.1)", std::nullopt},   // not exactly 1/10
      {"(log10 -1)", nan},
      // Never rounding.
      {"(abs -1)", 1.0},
      {"(- 0.1)", -0.1},
      {"(ceil 0.5)", 1.0},
      {"(floor -0.5)", -1.0},
      {"(% 7 -3)", 1.0},
      {"(% 9007199254740992 3)", 2.0},
      {"(min 0.1 0.2)", 0.1},
      {"(max 0.1 0.2)", 0.2},
  };
  for (const Case& c : cases) {
    Graph g;
    const AnalysisData& d = g.data(c.text);
    EXPECT_EQ(d.type_hint, TypeHint::Scalar) << c.text;
    if (!c.folded) {
      EXPECT_TRUE(d.node()) << c.text;
      EXPECT_GE(d.cost, 1u) << c.text;
      continue;
    }
    std::optional<double> f = d.folded_float();
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(d.cost, 0u) << c.text;
    if (std::isnan(*c.folded)) {
      EXPECT_TRUE(std::isnan(*f)) << c.text;
    } else {
      EXPECT_EQ(*f, *c.folded) << c.text;
      EXPECT_EQ(std::signbit(*f), std::signbit(*c.folded)) << c.text;
    }
  }
}

TEST(TermAnalysis, AnInexactNodeKeepsTheUnfoldedCost) {
  Graph g;
  // (+ 0.1 0.2) and (* 3 (recip 243)) over leaves of cost 0.
  EXPECT_EQ(g.data("(+ 0.1 0.2)").cost, 1u);
  EXPECT_EQ(g.data("(* 3 (recip 243))").cost, 2u);
  // A class that does not fold matches no leaf: 1/81 reached two ways is
  // two classes, and neither holds a Float leaf.
  Id a = g.add("(recip 81)");
  Id b = g.add("(* 3 (recip 243))");
  EXPECT_NE(a, b);
  for (Id id : {a, b})
    for (const DetectorTerm& n : g.g[id].nodes) EXPECT_NE(n.kind(), TermKind::Float);
  // A parent of an unfolded child does not fold either.
  EXPECT_TRUE(g.data("(* 81 (recip 81))").node());
}

TEST(TermAnalysis, ModifyAddsTheConstantsLeaf) {
  Graph g;
  Id sum = g.add("(+ 1 2)");
  EXPECT_EQ(g.g.lookup(DetectorTerm::number(3)), std::optional<Id>(sum));
  EXPECT_EQ(g.g[sum].nodes.size(), 2u);  // the sum and the leaf 3
  Id r = g.add("(range 0 (+ 2 3))");
  EXPECT_EQ(g.add("(range 0 5)"), r);
}

TEST(TermAnalysis, UnitedClassesKeepTheLeastRecord) {
  Graph g;
  Id node = g.add("(* " + P + " " + P + ")");
  EXPECT_EQ(g.g[node].data.cost, 3u);
  Id two = g.add("2");
  g.g.unite(node, two);
  g.g.rebuild();
  EXPECT_EQ(g.g[node].data.folded_float(), 2.0);
  Id one = g.add("1");
  g.g.unite(one, g.add("2"));
  g.g.rebuild();
  EXPECT_EQ(g.g[one].data.folded_float(), 1.0);
  // A parent is analysed again when its child's record changes.
  Id parent = g.add("(+ (abs (placeholder 'q' none false 0 (list))) 1)");
  EXPECT_FALSE(g.g[parent].data.constant());
  g.g.unite(g.add("(placeholder 'q' none false 0 (list))"), g.add("-4"));
  g.g.rebuild();
  EXPECT_EQ(g.g[parent].data.folded_float(), 5.0);
  EXPECT_EQ(g.g.lookup(DetectorTerm::number(5)), std::optional<Id>(g.g.find(parent)));
}

TEST(TermAnalysis, AContradictionStopsAtTheNodeBudget) {
  // p = p + (-1) and p = 0 leave no fixed point: p folds to 0, -1, -2, ...
  Graph g;
  Id p = g.add(P);
  g.g.unite(p, g.add("(+ " + P + " -1)"));
  g.g.rebuild();
  EXPECT_TRUE(g.g.is_clean());
  g.g.unite(p, g.add("0"));
  std::size_t budget = g.g.node_count() + 50;
  g.g.rebuild(budget);
  EXPECT_FALSE(g.g.is_clean());
  EXPECT_LE(g.g.node_count(), budget + 2);
  EXPECT_LT(*g.g[p].data.folded_float(), -10.0);
}

TEST(TermAnalysis, RecordOrder) {
  AnalysisData node{1, DetectorTerm::nothing(), TypeHint::Any};
  AnalysisData constant{1, Value{1.0}, TypeHint::Any};
  EXPECT_LT(node, constant);  // at equal cost a node comes first
  AnalysisData cheap{0, Value{5.0}, TypeHint::Any};
  EXPECT_LT(cheap, node);
  AnalysisData scalar{0, Value{5.0}, TypeHint::Scalar};
  EXPECT_LT(scalar, cheap);
  EXPECT_LT((Value{false}), (Value{0.0}));
  EXPECT_LT((Value{ValueList{Value{1.0}}}), (Value{ValueList{Value{1.0}, Value{0.0}}}));
  EXPECT_EQ((Value{std::nan("")}), (Value{std::nan("")}));
}

}  // namespace
