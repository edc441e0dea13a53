/*
 * Tests for expression trees: equality and hashing of literals and operators, `tree_unchanged`
 * against `==`, copy-on-write of shared nodes, decision-variable reporting, the `SharedList` that
 * holds term lists, and trees a million levels deep. Small builders wrap each new node from
 * `Rc::make` in an `Expression`. `OwnedList` keeps the `SharedList` state beside the list and
 * passes it to every call, as a node does. The `Leaf` from test_nodes.hpp counts live leaves, so a
 * test can see a shared chain freed exactly once.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "model/expression/expression.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/term_list.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "test_nodes.hpp"

namespace {

using tw::BinaryOp;
using tw::BinaryOpKind;
using tw::CommutativeOp;
using tw::CommutativeOpKind;
using tw::Expression;
using tw::Rc;
using tw::UnaryOp;
using tw::UnaryOpKind;
using tw_test::Leaf;

// Builds float literals that the tests expect to be unequal even to themselves.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `I` and `F` build integer and float literals; the tests set one against the other to show
// equality goes by value, so I(3) equals F(3.0) but not F(3.5).
Expression I(std::int64_t v) { return Expression::integer(v); }
Expression F(double v) { return Expression::floating(v); }
Expression unary(UnaryOpKind kind, Expression operand) { return Expression(Rc<UnaryOp>::make(kind, std::move(operand))); }
Expression binary(BinaryOpKind kind, Expression l, Expression r) {
  return Expression(Rc<BinaryOp>::make(kind, std::move(l), std::move(r)));
}
Expression commutative(CommutativeOpKind kind, std::vector<Expression> terms) {
  return Expression(Rc<CommutativeOp>::make(kind, std::move(terms)));
}
Expression add(std::vector<Expression> terms) { return commutative(CommutativeOpKind::Add, std::move(terms)); }

// Edits go through `mutable_node`, which the copy-on-write tests show gives a shared node a fresh
// copy first, so other holders keep the old text.
void set_latex(Expression& e, std::string text) { *e.mutable_node().mutable_custom_latex() = std::move(text); }
// `custom_latex` can return null, so the pointer is checked before the optional inside it.
bool has_latex(const Expression& e) { return e.custom_latex() != nullptr && e.custom_latex()->has_value(); }

struct EqCase {
  const char* label;
  Expression a, b;
  bool equal;
};

// Equality both ways, and equal values hash alike.
void check_eq_cases(const std::vector<EqCase>& cases) {
  // Each case is checked in both orders, so an equality that differs by side shows up.
  for (const EqCase& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    // Hashes are compared only for equal pairs, since unequal values may still share a hash.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash()) << c.label;
    }
  }
}

TEST(TreeEquality, Literals) {
  check_eq_cases({
      {"3 vs 3.0", I(3), F(3.0), true},
      {"3 vs 3.5", I(3), F(3.5), false},
      {"-0.0 vs 0", F(-0.0), I(0), true},
      {"-0.0 vs 0.0", F(-0.0), F(0.0), true},
      {"3 vs 4", I(3), I(4), false},
      {"NaN vs NaN", F(kNaN), F(kNaN), false},
      {"3 vs abs(3)", I(3), unary(UnaryOpKind::Abs, I(3)), false},
  });
  // Only this pair is expected to hash apart; it is not a rule for all unequal values.
  EXPECT_NE(I(3).hash(), F(3.5).hash());
  Expression nan = F(kNaN);
  // The same object compared with itself is still unequal, so equality does not stop early on
  // identity when a NaN is inside.
  EXPECT_FALSE(nan == nan);
  // A node is not equal to itself when it holds a NaN literal.
  Expression abs_nan = unary(UnaryOpKind::Abs, F(kNaN));
  EXPECT_FALSE(abs_nan == abs_nan);
}

TEST(TreeEquality, Operators) {
  using enum CommutativeOpKind;
  // Terms of commutative operators compare in order and nesting is kept: 1+2 differs from 2+1, and
  // (1+2)+3 from 1+(2+3).
  check_eq_cases({
      {"abs(3) vs abs(3.0)", unary(UnaryOpKind::Abs, I(3)), unary(UnaryOpKind::Abs, F(3.0)), true},
      {"abs(3) vs abs(4)", unary(UnaryOpKind::Abs, I(3)), unary(UnaryOpKind::Abs, I(4)), false},
      {"abs(-0.0) vs abs(0)", unary(UnaryOpKind::Abs, F(-0.0)), unary(UnaryOpKind::Abs, I(0)), true},
      {"2**3 vs 2**3", binary(BinaryOpKind::Pow, I(2), I(3)), binary(BinaryOpKind::Pow, I(2), I(3)), true},
      {"2**3 vs 3**2", binary(BinaryOpKind::Pow, I(2), I(3)), binary(BinaryOpKind::Pow, I(3), I(2)), false},
      {"2**3 vs 2%3", binary(BinaryOpKind::Pow, I(2), I(3)), binary(BinaryOpKind::Mod, I(2), I(3)), false},
      {"abs(2) vs 2**2", unary(UnaryOpKind::Abs, I(2)), binary(BinaryOpKind::Pow, I(2), I(2)), false},
      {"1+2 vs 1.0+2", add({I(1), I(2)}), add({F(1.0), I(2)}), true},
      {"1+2 vs 2+1", add({I(1), I(2)}), add({I(2), I(1)}), false},
      {"1+2 vs 1*2", add({I(1), I(2)}), commutative(Mul, {I(1), I(2)}), false},
      {"min vs max", commutative(Min, {I(1), I(2)}), commutative(Max, {I(1), I(2)}), false},
      {"1+2 vs 1+2+0", add({I(1), I(2)}), add({I(1), I(2), I(0)}), false},
      {"empty sums", add({}), add({}), true},
      {"(1+2)+3 vs 1+(2+3)", add({add({I(1), I(2)}), I(3)}), add({I(1), add({I(2), I(3)})}), false},
      {"(1+2)+3 vs (1)+2+3", add({add({I(1), I(2)}), I(3)}), add({add({I(1)}), I(2), I(3)}), false},
  });
}

TEST(TreeEquality, UnaryKindsAreDistinct) {
  const UnaryOpKind kinds[] = {UnaryOpKind::Abs, UnaryOpKind::Ceil, UnaryOpKind::Floor,
                               UnaryOpKind::Ln,  UnaryOpKind::Log10, UnaryOpKind::Log2};
  for (UnaryOpKind a : kinds) {
    for (UnaryOpKind b : kinds) {
      // Six kinds give 36 pairs, and only the 6 on the diagonal may be equal.
      EXPECT_EQ(unary(a, I(5)) == unary(b, I(5)), a == b)
          << static_cast<int>(a) << " vs " << static_cast<int>(b);
    }
  }
}

// tree_unchanged agrees with equality except where a NaN literal makes a
// tree unequal to itself or to a copy of itself.
TEST(TreeUnchanged, AgreesWithEqualityButForNaN) {
  Expression with_nan = add({unary(UnaryOpKind::Abs, I(2)), F(kNaN)});
  Expression plain = add({unary(UnaryOpKind::Abs, I(2)), F(1.5)});
  struct Case {
    const char* label;
    Expression before, after;
    bool equal, unchanged;
  };
  // `tree_unchanged` departs from `==` in just two rows: the NaN tree against itself and against a
  // copy built apart, both unchanged but unequal; NaN against 1.0 stays changed.
  const Case cases[] = {
      {"the same tree", plain, plain, true, true},
      {"an equal tree built apart", plain, add({unary(UnaryOpKind::Abs, I(2)), F(1.5)}), true, true},
      {"an integer and an equal float", I(2), F(2.0), true, true},
      {"a different tree", plain, add({unary(UnaryOpKind::Abs, I(3)), F(1.5)}), false, false},
      {"the same tree with a NaN", with_nan, with_nan, false, true},
      {"a copy of a tree with a NaN", with_nan, add({unary(UnaryOpKind::Abs, I(2)), F(kNaN)}), false, true},
      {"NaN against a number", F(kNaN), F(1.0), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.before == c.after, c.equal) << c.label;
    EXPECT_EQ(tw::tree_unchanged(c.before, c.after), c.unchanged) << c.label;
  }
}

// Each factory builds a fresh node of one type that carries a LaTeX text.
const std::vector<std::pair<const char*, std::function<Expression()>>>& latex_nodes() {
  // Built once; each call of a factory makes a fresh node, so text set on one result never reaches
  // another.
  static const std::vector<std::pair<const char*, std::function<Expression()>>> nodes = {
      {"unary", [] { return unary(UnaryOpKind::Ln, I(2)); }},
      {"binary", [] { return binary(BinaryOpKind::Mod, I(7), I(3)); }},
      {"commutative", [] { return add({I(1), F(2.5)}); }},
  };
  return nodes;
}

// The LaTeX text is left out of both equality and hash.
TEST(TreeEquality, LatexTextTakesNoPart) {
  for (const auto& [label, make] : latex_nodes()) {
    Expression plain = make();
    Expression named = make();
    set_latex(named, "\\alpha");
    EXPECT_TRUE(plain == named) << label;
    EXPECT_EQ(plain.hash(), named.hash()) << label;
  }
}

TEST(CopyOnWrite, LatexOnCopyLeavesSourceAlone) {
  for (const auto& [label, make] : latex_nodes()) {
    Expression source = make();
    Expression copy = source;
    set_latex(copy, "x_1");
    EXPECT_FALSE(has_latex(source)) << label;
    ASSERT_TRUE(has_latex(copy)) << label;
    EXPECT_EQ(**copy.custom_latex(), "x_1") << label;
    // The edited copy holds a node at a new address, so the edit cloned the node the source still
    // shares.
    EXPECT_NE(&source.node(), &copy.node()) << label;
  }
}

TEST(CopyOnWrite, TypedAccessAndUniqueHolder) {
  Expression source = unary(UnaryOpKind::Abs, I(1));
  Expression copy = source;
  // `mutable_as` on a node shared with `source` clones it before the edit.
  copy.mutable_as<UnaryOp>().mutable_custom_latex()->emplace("y");
  EXPECT_FALSE(source.as<UnaryOp>().custom_latex()->has_value());
  EXPECT_EQ(copy.as<UnaryOp>().custom_latex()->value(), "y");

  // The sole holder changes its node in place.
  const tw::Node* before = &copy.node();
  // `copy` is now the only holder of its node, so this edit changes it in place, without a clone.
  copy.mutable_as<UnaryOp>().mutable_custom_latex()->emplace("z");
  EXPECT_EQ(&copy.node(), before);
  EXPECT_EQ(**copy.custom_latex(), "z");
}

TEST(CopyOnWrite, ValueInsideAnotherExpressionIsUnchanged) {
  Expression inner = unary(UnaryOpKind::Floor, F(2.5));
  Expression outer = unary(UnaryOpKind::Ceil, inner);
  // `outer` took `inner` before the edit, so it keeps the node without the text.
  set_latex(inner, "\\lfloor x \\rfloor");
  EXPECT_FALSE(has_latex(outer.as<UnaryOp>().operand()));
  EXPECT_TRUE(has_latex(inner));

  // Extending the terms of a copied sum leaves the source's terms alone.
  Expression sum = add({I(1), I(2)});
  Expression holder = binary(BinaryOpKind::Pow, sum, I(2));
  Expression longer = sum;
  // `sum`'s terms are shared by `sum`, `holder` and `longer`; the push lands only in `longer`'s
  // copy.
  longer.mutable_as<CommutativeOp>().push_term(I(3));
  EXPECT_EQ(sum.as<CommutativeOp>().terms().size(), 2u);
  EXPECT_EQ(longer.as<CommutativeOp>().terms().size(), 3u);
  EXPECT_TRUE(holder.as<BinaryOp>().left() == add({I(1), I(2)}));
  EXPECT_TRUE(longer == add({I(1), I(2), I(3)}));
}

TEST(DecisionVars, NoneInOperatorsOverLiterals) {
  Expression edited = add({I(1), I(2)});
  // The edited sum is checked as well, so a term added later also leaves the flag unset.
  edited.mutable_as<CommutativeOp>().push_term(F(3.0));
  const Expression cases[] = {
      I(1),
      F(2.0),
      unary(UnaryOpKind::Abs, I(-1)),
      binary(BinaryOpKind::Pow, I(2), unary(UnaryOpKind::Ln, F(3.0))),
      add({I(1), binary(BinaryOpKind::Mod, I(5), I(2))}),
      commutative(CommutativeOpKind::Max, {}),
      edited,
  };
  for (const Expression& e : cases) EXPECT_FALSE(e.has_decision_var());
}

// A list that keeps its own state, as a node keeps it for its term list.
template <class T, std::size_t Inline>
class OwnedList {
 public:
  OwnedList() = default;
  explicit OwnedList(std::vector<T> items) { state_ = list_.assign(std::move(items)); }
  // The state is copied before `copy_from`, which reads the other list through the state it is
  // given.
  OwnedList(const OwnedList& other) : state_(other.state_) { list_.copy_from(other.list_, other.state_); }
  // The self check matters: destroying our own state first would free the items we are about to
  // copy from.
  OwnedList& operator=(const OwnedList& other) {
    if (this != &other) {
      list_.destroy(state_);
      state_ = other.state_;
      list_.copy_from(other.list_, other.state_);
    }
    return *this;
  }
  ~OwnedList() { list_.destroy(state_); }

  std::size_t size() const { return list_.size(state_); }
  bool empty() const { return size() == 0; }
  const T* begin() const { return list_.begin(state_); }
  const T& back() const { return begin()[size() - 1]; }
  const T& operator[](std::size_t i) const { return begin()[i]; }
  void push_back(T v) { list_.push_back(state_, std::move(v)); }
  template <class F>
  void edit(F&& change) {
    list_.edit(state_, change);
  }
  std::vector<T> to_vector() const { return std::vector<T>(begin(), begin() + size()); }

 private:
  tw::SharedList<T, Inline> list_;
  // State 0 is the empty list, which a default-built `OwnedList` starts with.
  typename tw::SharedList<T, Inline>::State state_ = 0;
};
using IntList = OwnedList<int, 0>;

std::vector<int> items(const IntList& list) { return list.to_vector(); }

TEST(SharedList, CopiesKeepTheirOwnItems) {
  IntList a(std::vector<int>{1});
  // `b` starts sharing `a`'s items; each push after that must reach only the list that made it.
  IntList b = a;
  a.push_back(2);
  b.push_back(3);
  EXPECT_EQ(items(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(items(b), (std::vector<int>{1, 3}));

  IntList empty;
  IntList c = empty;
  c.push_back(7);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(items(c), (std::vector<int>{7}));
}

TEST(SharedList, EditOwnsItsBuffer) {
  IntList a(std::vector<int>{1, 2, 3});
  IntList b = a;
  // `edit` on a shared list must work on its own buffer, or `a` would lose its first item too.
  b.edit([](std::vector<int>& v) { v.erase(v.begin()); });
  EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(items(b), (std::vector<int>{2, 3}));

  // A shorter copy whose buffer holds another copy's appended item.
  IntList c(std::vector<int>{1});
  IntList d = c;
  d.push_back(2);
  // The slot after `c`'s one item already holds `d`'s 2, so `c`'s edit must not write there in
  // place.
  c.edit([](std::vector<int>& v) { v.push_back(9); });
  EXPECT_EQ(items(c), (std::vector<int>{1, 9}));
  EXPECT_EQ(items(d), (std::vector<int>{1, 2}));
  d.edit([](std::vector<int>& v) { v.push_back(4); });
  EXPECT_EQ(items(d), (std::vector<int>{1, 2, 4}));
}

TEST(SharedList, ChainOfCopiesKeepsEveryLength) {
  constexpr int kSteps = 5000;
  std::vector<IntList> chain(1);
  std::vector<const int*> made_at(1, nullptr);
  for (int i = 0; i < kSteps; ++i) {
    IntList next = chain.back();
    next.push_back(i);
    chain.push_back(next);
    // Records where each copy's items lie, to check below that later appends never move them.
    made_at.push_back(chain.back().begin());
  }
  // The copies share a few buffers, doubling in size, each copy with its
  // own length; a copy's items stay where they were when it was made,
  // whatever the newer copies append.
  std::set<const int*> buffers;
  for (int k = 1; k <= kSteps; ++k) {
    ASSERT_EQ(chain[k].size(), static_cast<std::size_t>(k));
    ASSERT_EQ(chain[k].begin(), made_at[k]);
    ASSERT_EQ(chain[k].back(), k - 1);
    buffers.insert(chain[k].begin());
  }
  // Buffers that double from one item need 13 doublings to pass 5000 (8192), so 16 leaves some
  // room.
  EXPECT_LE(buffers.size(), 16u);
  // Appending to a copy in the middle leaves its neighbours unchanged.
  chain[100].push_back(-1);
  EXPECT_EQ(chain[100].size(), 101u);
  EXPECT_EQ(chain[100].back(), -1);
  EXPECT_EQ(chain[101].back(), 100);
  EXPECT_EQ(chain[kSteps][100], 100);
  // After the newer copies are gone, the oldest can grow again.
  chain.resize(3);
  chain[1].push_back(42);
  EXPECT_EQ(items(chain[1]), (std::vector<int>{0, 42}));
  EXPECT_EQ(items(chain[2]), (std::vector<int>{0, 1}));
}

// Deep trees: equality, hashing and release walk without recursion.

constexpr std::size_t kDepth = 1'000'000;

Expression abs_chain(Expression bottom, std::size_t depth) {
  Expression e = std::move(bottom);
  for (std::size_t i = 0; i < depth; ++i) e = unary(UnaryOpKind::Abs, e);
  return e;
}

// Levels cycle through unary, binary and commutative nodes.
Expression mixed_chain(Expression bottom, std::size_t depth) {
  Expression e = std::move(bottom);
  for (std::size_t i = 0; i < depth; ++i) {
    // A level is chosen by i % 3, so every node type has deep chains below it: ceil, then pow by
    // 2, then a sum with 1.
    switch (i % 3) {
      case 0: e = unary(UnaryOpKind::Ceil, e); break;
      case 1: e = binary(BinaryOpKind::Pow, e, I(2)); break;
      default: e = add({I(1), e}); break;
    }
  }
  return e;
}

TEST(DeepTree, AbsChainCopyCompareHashRelease) {
  Expression a = abs_chain(I(1), kDepth);
  // Equal to `a` because the bottom literals 1 and 1.0 are equal, and its hash must match too.
  Expression same = abs_chain(F(1.0), kDepth);
  Expression other = abs_chain(I(2), kDepth);
  Expression copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a == other);
  EXPECT_EQ(a.hash(), same.hash());
  EXPECT_NE(a.hash(), other.hash());
}

TEST(DeepTree, MixedChainCompareHashRelease) {
  Expression a = mixed_chain(I(1), kDepth);
  Expression same = mixed_chain(I(1), kDepth);
  Expression other = mixed_chain(F(1.5), kDepth);
  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a == other);
  EXPECT_EQ(a.hash(), same.hash());
  EXPECT_NE(a.hash(), other.hash());
  // Releasing one deep tree while another is being released.
  Expression holder = add({a, same, other});
  // `holder` still holds all three trees, so they are freed only when it goes out of scope, where
  // they are released together.
  a = I(0);
  same = I(0);
  other = I(0);
}

TEST(DeepTree, SharedChainIsFreedOnce) {
  // `live` is static and shared across tests, so it must start at zero here.
  ASSERT_EQ(Leaf::live, 0);
  {
    Expression base = abs_chain(tw_test::leaf("p"), kDepth);
    Expression left = unary(UnaryOpKind::Ceil, base);
    Expression right = binary(BinaryOpKind::Pow, base, I(2));
    base = I(0);
    left = I(0);
    // One leaf left means the chain under `right` was shared, not copied, and still alive after
    // `base` and `left` let it go.
    EXPECT_EQ(Leaf::live, 1);
    // The remaining tree is still whole.
    const Expression* e = &right.as<BinaryOp>().left();
    std::size_t depth = 0;
    // Counts the abs levels down to the leaf to show none were freed early.
    while (e->code() == tw::NodeCode::UnaryOp) {
      e = &e->as<UnaryOp>().operand();
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(e->code(), tw::NodeCode::Placeholder);
  }
  // With `right` gone at the end of the scope, the last reference falls and the leaf is freed
  // once.
  EXPECT_EQ(Leaf::live, 0);

  // A deep copy-on-write: the clone shares the chain below the top node.
  {
    Expression source = abs_chain(tw_test::leaf("p"), kDepth);
    Expression copy = source;
    // The clone has only the top node new and shares the million levels below; the two still
    // compare equal, since the text is ignored.
    set_latex(copy, "t");
    EXPECT_TRUE(source == copy);
    source = I(0);
  }
  EXPECT_EQ(Leaf::live, 0);
}

}  // namespace

// Short lists keep their items inline; growing past them moves the items
// into a buffer that later copies share again.
TEST(SharedList, InlineItemsMoveToABufferWhenTheListGrows) {
  using List = OwnedList<std::string, 2>;
  // Two items fit the two inline places, so each copy holds its own and their `begin` addresses
  // differ.
  List a(std::vector<std::string>{"x", "y"});
  List b = a;
  EXPECT_NE(a.begin(), b.begin());
  // The third item does not fit inline, so `b` moves its items to a buffer.
  b.push_back("z");
  EXPECT_EQ(a.to_vector(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(b.to_vector(), (std::vector<std::string>{"x", "y", "z"}));
  List c = b;
  c.push_back("w");
  // `c` shares `b`'s buffer and appends after `b`'s three items, so `b`'s length stays 3.
  EXPECT_EQ(c.begin(), b.begin());
  EXPECT_EQ(b.size(), 3u);
  List d = a;
  EXPECT_EQ(d.to_vector(), (std::vector<std::string>{"x", "y"}));
  // `d` copies `a`'s inline items, so the edit shortens only `d`.
  d.edit([](std::vector<std::string>& items) { items.pop_back(); });
  EXPECT_EQ(d.to_vector(), (std::vector<std::string>{"x"}));
}
