// The term analysis: folding, costs and type hints of e-classes, the merge
// order of records, and the constant's leaf that modify adds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
