/*
 * Tests tw::walk and tw::walk_all with visitors whose enter returns Step::Into, Step::Over or
 * Step::Stop, and whose leave member is optional. Each test builds expression trees with the
 * tw_test helpers, walks them, and compares the labels recorded against an expected sequence. The
 * tests cover the order in which each node kind's children are entered and how enter and leave
 * calls nest. They also check that Over skips a node's children, that Stop ends a walk over
 * several roots with a false result, and that a walk completes on a chain one million levels deep.
 */
#include "model/visit/visitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/expression/operand/operand.hpp"
#include "model_nodes.hpp"

namespace {

using namespace tw_test;
using tw::ComparisonOpKind;
using tw::DecisionVarKind;
using tw::NodeCode;
using tw::Step;
using tw::TreeRef;

// A name for each node: the operand's name, a literal's value, or a short
// word for an operator.
std::string label(const TreeRef& t) {
  // Literals are printed through number_text and operands through operand_name, so a repeated
  // operand shows the same name each time it is entered.
  switch (t.code()) {
    case NodeCode::NumberLit: return tw::number_text(t.number());
    case NodeCode::Placeholder:
    case NodeCode::Element:
    case NodeCode::DecisionVar: return tw::operand_name(t);
    default: {
      // The table is indexed by the code's integer value, so any operator code reaching this
      // branch must be below its twelve entries.
      static const char* const words[] = {"", "", "", "", "sub", "len", "unary", "binary", "comm", "red", "cmp", "logic"};
      return words[static_cast<int>(t.code())];
    }
  }
}

// Records "+label" on entering and "-label" on leaving; skips the children
// of nodes labelled `over` and stops at `stop`.
struct Recorder {
  std::vector<std::string> events;
  std::string over;
  std::string stop;
  Step enter(const TreeRef& t) {
    std::string l = label(t);
    // The stopping node is tested before anything is recorded, so it appears in no event; the stop
    // test also shows it gets no leave.
    if (l == stop) return Step::Stop;
    events.push_back("+" + l);
    // Over still leads to this node's own leave, as the over test shows with "+i" followed at once
    // by "-i".
    return l == over ? Step::Over : Step::Into;
  }
  void leave(const TreeRef& t) { events.push_back("-" + label(t)); }
};

// Enters only; no leave member.
struct Counter {
  std::vector<std::string> entered;
  Step enter(const TreeRef& t) {
    entered.push_back(label(t));
    return Step::Into;
  }
};

std::vector<std::string> entered(const TreeRef& root) {
  Counter c;
  // Counter never returns Stop, so every walk made through this helper must report that it
  // completed.
  EXPECT_TRUE(tw::walk(root, c));
  return c.entered;
}

using Names = std::vector<std::string>;

TEST(Visitor, ChildOrderOfEveryNodeKind) {
  Expression N = placeholder("N");
  Expression i = element("i", I(0), N);
  Expression x = placeholder("x", 1);
  struct Case {
    const char* label;
    Expression root;
    Names order;
  };
  // An element operand is entered together with its range, so i expands to "i", "0", "N" wherever
  // it appears. A reduction enters its element, then any condition, then its body. The expected
  // orders also record that a sum lists its literal after N while a product lists it before.
  std::vector<Case> cases = {
      {"reduction without condition", sum_over(i, subscript(x, {i})), {"red", "i", "0", "N", "sub", "x", "i", "0", "N"}},
      {"reduction with condition",
       sum_over(i, i, compare(ComparisonOpKind::NotEqual, i, I(2))),
       {"red", "i", "0", "N", "cmp", "i", "0", "N", "2", "i", "0", "N"}},
      {"element over element over placeholder", element_in("k", element_in("j", placeholder("a", 3))),
       {"k", "j", "a"}},
      {"element over a scalar element: the range from 0", element_in("j", i), {"j", "0", "i", "0", "N"}},
      {"bounds: shape, upper, lower",
       decision_var(DecisionVarKind::Integer, "v", {N}, placeholder("L", 1), placeholder("U", 1)),
       {"v", "N", "U", "L"}},
      {"binary variable bounds are literals", binary_var("b"), {"b", "1", "0"}},
      {"array length of a subscript", array_length(subscript(placeholder("a", 2), {i}), 0),
       {"len", "sub", "a", "i", "0", "N"}},
      {"sum literal last", tw::add(N, I(3)), {"comm", "N", "3"}},
      {"product literal first", tw::mul(N, I(3)), {"comm", "3", "N"}},
      {"power base then exponent", pow(N, I(2)), {"binary", "N", "2"}},
  };
  // The case label is streamed into the failure message, so a mismatch names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(entered(c.root), c.order) << c.label;
}

TEST(Visitor, ConditionsAndLeaveOrder) {
  Expression a = placeholder("a");
  Expression b = placeholder("b");
  ConditionalExpr cond = logical(tw::LogicalOpKind::And, {compare(ComparisonOpKind::LessThan, a, b),
                                                          compare(ComparisonOpKind::Equal, b, I(1))});
  Recorder r;
  EXPECT_TRUE(tw::walk(cond, r));
  // Each child's leave comes before its next sibling's enter, and a parent's leave comes only
  // after all its children have left.
  Names expected = {"+logic", "+cmp", "+a", "-a", "+b", "-b", "-cmp", "+cmp", "+b", "-b", "+1", "-1", "-cmp", "-logic"};
  EXPECT_EQ(r.events, expected);
}

TEST(Visitor, OverSkipsChildrenAndStopEndsTheWalk) {
  Expression N = placeholder("N");
  Expression i = element("i", I(0), N);
  Expression tree = tw::add(sum_over(i, i), placeholder("z"));

  Recorder over;
  over.over = "i";
  EXPECT_TRUE(tw::walk(tree, over));
  // Both occurrences of i, as the reduction's element and as its body, are stepped over, so their
  // 0 and N children never appear.
  Names expected = {"+comm", "+red", "+i", "-i", "+i", "-i", "-red", "+z", "-z", "-comm"};
  EXPECT_EQ(over.events, expected);

  Recorder stop;
  stop.stop = "red";
  std::vector<Expression> roots = {placeholder("y"), tree, placeholder("w")};
  EXPECT_FALSE(tw::walk_all(roots, stop));
  // Stop at the reduction ends the whole list: comm is never left, z and w are never reached, and
  // walk_all returns false.
  EXPECT_EQ(stop.events, (Names{"+y", "-y", "+comm"}));
}

TEST(Visitor, WalksEveryRootInOrder) {
  std::vector<Expression> roots = {placeholder("a"), tw::add(placeholder("b"), I(1)), I(7)};
  Counter c;
  EXPECT_TRUE(tw::walk_all(roots, c));
  // Roots are visited in vector order, each tree completely before the next one starts.
  EXPECT_EQ(c.entered, (Names{"a", "comm", "b", "1", "7"}));
}

TEST(Visitor, MillionLevelChain) {
  constexpr int kDepth = 1'000'000;
  // Counts every node entered and left; literal and placeholder leaves are
  // stepped over.
  struct Spine {
    long entered = 0;
    long left = 0;
    Step enter(const TreeRef& t) {
      ++entered;
      // Only Or nodes are stepped into; the comparison is entered but stepped over, so its
      // placeholder and literal are not counted.
      return t.code() == NodeCode::LogicalOp ? Step::Into : Step::Over;
    }
    void leave(const TreeRef&) { ++left; }
  };
  ConditionalExpr deep = compare(ComparisonOpKind::Equal, placeholder("a"), I(0));
  // Each pass makes the previous tree the only child of a new Or node, so the finished tree has
  // 1,000,000 Or levels above one comparison.
  for (int k = 0; k < kDepth; ++k) deep = logical(tw::LogicalOpKind::Or, {deep});
  Spine s;
  EXPECT_TRUE(tw::walk(deep, s));
  // The 1,000,000 Or nodes plus the comparison give 1,000,001; the stepped-over comparison is also
  // left, so the left count matches.
  EXPECT_EQ(s.entered, kDepth + 1);
  EXPECT_EQ(s.left, kDepth + 1);
}

}  // namespace
