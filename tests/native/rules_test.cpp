// The rewrite rules of the detector, saturating small terms with the term
// analysis and the engine's default limits.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "constraint_hints/rewrite/ast/term_text.hpp"
#include "constraint_hints/rewrite/rules/rules.hpp"

namespace {

using namespace tw::ast;

// A parse failure is recorded as a test failure naming the text, and an empty FlatTerm is returned
// so the test can go on.
FlatTerm flat(std::string_view text) {
  auto term = parse_term(text);
  EXPECT_TRUE(term.ok()) << text;
  return term.ok() ? std::move(term).value() : FlatTerm{};
}

TEST(Rules, NamesOrderAndConditions) {
  const auto& rules = detector_rules();
  // The rule count, the names at fixed positions and the number of conditional rules are pinned,
  // so adding, removing or reordering a rule fails here first.
  ASSERT_EQ(rules.size(), 114u);
  std::set<std::string> names;
  std::size_t conditional = 0;
  for (const auto& r : rules) {
    names.insert(r.name());
    conditional += r.is_conditional() ? 1 : 0;
  }
  // The set matches the list's size only if no two rules share a name.
  EXPECT_EQ(names.size(), 114u);
  EXPECT_EQ(conditional, 19u);
  const std::pair<std::size_t, const char*> fixed[] = {{0, "constr-eq-symm"}, {17, "add-comm"},
                                                       {22, "add-zero-rev"}, {45, "recip-mul"},
                                                       {86, "min-max-absorb"}, {113, "de-morgan-or"}};
  for (auto [i, name] : fixed) EXPECT_EQ(rules[i].name(), name);
  EXPECT_EQ(make_rules().size(), 114u);
}

TEST(Rules, FloatTests) {
  const double nan = std::nan("");
  // NaN fails Equal even against NaN and fails AtLeast0, and zero fails Above0. NotZero holds for
  // NaN but not for -0.0, which compares equal to zero.
  EXPECT_FALSE((FloatTest{FloatTest::Op::Equal, nan}).holds(nan));
  EXPECT_FALSE((FloatTest{FloatTest::Op::AtLeast0}).holds(nan));
  EXPECT_FALSE((FloatTest{FloatTest::Op::Above0}).holds(0.0));
  EXPECT_TRUE((FloatTest{FloatTest::Op::NotZero}).holds(nan));
  EXPECT_FALSE((FloatTest{FloatTest::Op::NotZero}).holds(-0.0));
}

// A term run under the rules (to the engine's iteration and node limits, or
// for the given number of iterations); `same` asks whether two terms ended
// in one class (adding a term that was not there makes new classes). The
// time limit is set far out so that no run depends on the machine's speed.
struct Saturated {
  DetectorRunner runner;
  explicit Saturated(std::string_view text, std::size_t iterations = 30) {
    runner.with_iter_limit(iterations)
        .with_time_limit(std::chrono::duration<double>(600.0))
        .with_expr(flat(text))
        .run(detector_rules());
  }
  bool same(std::string_view a, std::string_view b) {
    Id x = runner.egraph.add_expr(flat(a));
    Id y = runner.egraph.add_expr(flat(b));
    // The two added terms join existing classes only once the graph is rebuilt, which is why find
    // is compared after rebuild.
    runner.egraph.rebuild(runner.egraph.node_count() + 10000);
    return runner.egraph.find(x) == runner.egraph.find(y);
  }
};

// Cases with X check that a rule's condition is not met by a decision variable: for example, X *
// recip(X) must not become 1, while 3 * recip(3) must.
const std::string X = "(dv 'x' (list) Binary 0 1)";

TEST(Rules, EdgeCases) {
  struct Case {
    std::string term, a, b;
    bool same;
    std::size_t iterations = 30;
  };
  // Two sides times 2 cancel to x = y, but times 0 they must not, since 0*x = 0*y says nothing of
  // x and y. min with 5 stays apart from b while min with inf joins it. The 0 ** cases never
  // become 0, since 0 ** 0 is not 0. Moving the constant gives s = 1 and s = -1.
  const Case cases[] = {
      // One iteration: what the cancelling rule does itself.
      {"(constraint [=] (* 'x' 2) (* 'y' 2))", "(constraint [=] (* 'x' 2) (* 'y' 2))", "(constraint [=] 'x' 'y')", true, 1},
      {"(constraint [=] (* 'x' 0) (* 'y' 0))", "(constraint [=] (* 'x' 0) (* 'y' 0))", "(constraint [=] 'x' 'y')", false, 1},
      {"(min 5 'b')", "(min 5 'b')", "'b'", false},
      {"(min inf 'b')", "(min inf 'b')", "'b'", true},
      {"(abs " + X + ")", "(abs " + X + ")", X, false},
      {"(abs (+ 'q' 0))", "(abs (+ 'q' 0))", "'q'", false},
      {"(** 0 'a')", "(** 0 'a')", "0", false},
      {"(** 0 0)", "(** 0 0)", "0", false},
      {"(** 0 -1)", "(** 0 -1)", "0", false},
      {"(constraint [=] (+ 's' 2) 3)", "(constraint [=] (+ 's' 2) 3)", "(constraint [=] 's' 1)", true},
      {"(constraint [=] (+ 's' 2) 1)", "(constraint [=] (+ 's' 2) 1)", "(constraint [=] 's' -1)", true},
      {"(constraint [<=] 'a' 'b')", "(constraint [<=] 'a' 'b')", "(constraint [>=] 'b' 'a')", true},
      {"(! (&& (cmp [<] 'a' 'b') true))", "(! (&& (cmp [<] 'a' 'b') true))", "(cmp [>=] 'a' 'b')", true},
      {"(* " + X + " (recip " + X + "))", "(* " + X + " (recip " + X + "))", "1", false},
      {"(* 3 (recip 3))", "(* 3 (recip 3))", "1", true},
  };
  for (const Case& c : cases) {
    // Each case saturates its own runner, so classes built for one case cannot merge terms of
    // another.
    Saturated s(c.term, c.iterations);
    EXPECT_EQ(s.same(c.a, c.b), c.same) << c.term << " ~ " << c.b;
  }
}

TEST(Rules, TypeHintsGuardTheReverseUnits) {
  // A comparison or a text never gains (+ a 0); a Scalar does.
  Saturated s("(cmp [=] 'a' 'b')");
  auto& g = s.runner.egraph;
  Id cmp = g.add_expr(flat("(cmp [=] 'a' 'b')"));
  Id zero = g.add_expr(flat("0"));
  Id text = g.add_expr(flat("'a'"));
  // lookup finds only terms already in the graph, so false means no rule ever built 0 added to a
  // comparison or to a text.
  EXPECT_FALSE(g.lookup(DetectorTerm::op(TermKind::Add, {cmp, zero})));
  EXPECT_FALSE(g.lookup(DetectorTerm::op(TermKind::Add, {text, zero})));
  Id t = g.add_expr(flat("true"));
  EXPECT_FALSE(g.lookup(DetectorTerm::op(TermKind::And, {text, t})));
  // Conjunction with true is built for the comparison but never for the text.
  EXPECT_TRUE(g.lookup(DetectorTerm::op(TermKind::And, {cmp, t})));
  // The run ended by saturation rather than a limit, so the missing terms are never produced by
  // these rules.
  EXPECT_EQ(s.runner.stop_reason, tw::egraph::StopReason::Saturated);
}

TEST(Rules, OneHotFormsMeetInTheRootClass) {
  const std::string N = "(placeholder 'N' none false 0 (list))";
  const std::string I = "(elem 'i' 0 (range 0 " + N + "))";
  const std::string S = "(sum (list " + I + ") none (subscript (dv 'x' (list " + N + ") Binary 0 1) 0 (list " + I + ")))";
  const std::string want = "(constraint [=] " + S + " 1)";
  // Swapped sides, the 1 moved left as -1, and one placeholder added to both sides must each end
  // in the class of sum = 1.
  const std::string written[] = {
      want,
      "(constraint [=] 1 " + S + ")",
      "(constraint [=] (+ " + S + " -1) 0)",
      "(constraint [=] (+ " + S + " (placeholder 'q' none false 0 (list))) (+ 1 (placeholder 'q' none false 0 (list))))",
  };
  for (const std::string& text : written) {
    Saturated s(text);
    EXPECT_TRUE(s.same(text, want)) << text;
  }
  Saturated le("(constraint [<=] " + S + " 1)");
  // An inequality is not an equality and must stay in its own class.
  EXPECT_FALSE(le.same("(constraint [<=] " + S + " 1)", want));
}

TEST(Rules, RunsAreDeterministic) {
  auto shape = [] {
    Saturated s("(constraint [=] (+ (+ (+ " + X + " 'a') 'b') 'c') 1)");
    std::vector<std::size_t> out;
    // Nodes, classes and applied counts per iteration, plus the stop reason, form the run's shape,
    // and two runs on one input must match exactly.
    for (const auto& it : s.runner.iterations) out.insert(out.end(), {it.nodes, it.classes, it.applied});
    out.push_back(static_cast<std::size_t>(*s.runner.stop_reason));
    return out;
  };
  EXPECT_EQ(shape(), shape());
}

}  // namespace
