#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/problem.hpp"
#include "model_nodes.hpp"

namespace {

using namespace tw_test;
using tw::ConstraintSense;
using tw::DecisionVarKind;
using tw::ForallList;
using tw::PyConstraint;
using tw::PyCustomPenaltyTerm;
using tw::PyProblem;

std::string outcome(tw::Status s) { return s.ok() ? "" : s.error().message; }

// The name check as collecting over the whole problem gives it: every part
// but the one the item replaces, walked afresh.
std::vector<const Expression*> others(const PyProblem& p, const std::string* constraint, const std::string* term) {
  std::vector<const Expression*> out{&p.objective()};
  for (const auto& [name, c] : p.constraints()) {
    if (constraint != nullptr && name == *constraint) continue;
    out.push_back(&c.left());
    out.push_back(&c.right());
  }
  for (const auto& [name, t] : p.custom_penalty_terms())
    if (term == nullptr || name != *term) out.push_back(&t.expression());
  return out;
}

// One item of `problem += item`, its expected outcome by the full walk, and
// the addition itself.
struct Item {
  enum { Objective, Constraint, Term } kind;
  Expression expression = I(0);
  std::optional<PyConstraint> constraint;
  std::optional<PyCustomPenaltyTerm> term;

  std::string reference(const PyProblem& p) const {
    switch (kind) {
      case Objective: return outcome(tw::check_duplicates(tw::collect_named_operands(others(p, nullptr, nullptr)), expression));
      case Constraint:
        return outcome(tw::check_duplicates_constraint(
            tw::collect_named_operands(others(p, &constraint->name(), nullptr)), constraint->left(), constraint->right()));
      case Term:
        return outcome(tw::check_duplicates(tw::collect_named_operands(others(p, nullptr, &term->name())),
                                            term->expression()));
    }
    return "";
  }

  std::string add_to(PyProblem& p) const {
    switch (kind) {
      case Objective: return outcome(p.add_expression(expression));
      case Constraint: return outcome(p.add_constraint(*constraint));
      case Term: return outcome(p.add_custom_penalty_term(*term));
    }
    return "";
  }
};

PyConstraint constraint(std::string name, Expression left) {
  return ok(PyConstraint::try_new(std::move(name), ConstraintSense::LessThanEq, std::move(left), I(1), ForallList()));
}
PyCustomPenaltyTerm term(std::string name, Expression e) {
  return ok(PyCustomPenaltyTerm::try_new(std::move(name), std::move(e), ForallList()));
}

// Operands that disagree under the names "x" and "n", and a decision
// variable to make any of them a valid constraint or term.
std::vector<Expression> operands() {
  return {binary_var("x"),
          decision_var(DecisionVarKind::Integer, "x", {}, I(0), I(3)),
          placeholder("x"),
          placeholder("n"),
          placeholder("n", 1),
          binary_var("n"),
          decision_var(DecisionVarKind::Integer, "u", {}, I(0), placeholder("n")),
          element_in("k", placeholder("x", 1))};
}

// Adding items one at a time agrees with checking each against a fresh
// walk of the rest of the problem, also for a problem assembled whole whose
// parts already disagree among themselves, and whatever replaces what.
TEST(ProblemIndex, AgreesWithAFreshWalkOfTheProblem) {
  const std::vector<Expression> ops = operands();
  const Expression b = binary_var("b");
  std::vector<Item> items;
  for (const Expression& op : ops) {
    Expression e = tw::mul(op, b);
    items.push_back(Item{Item::Objective, e});
    for (const char* name : {"a", "c", "d"}) {
      items.push_back(Item{Item::Constraint, I(0), constraint(name, e)});
      items.push_back(Item{Item::Term, I(0), std::nullopt, term(name, e)});
    }
  }
  tw::ConstraintMap constraints;
  constraints.emplace("c", constraint("c", tw::add(tw::mul(ops[1], b), tw::mul(ops[3], b))));
  tw::CustomPenaltyTermMap terms;
  terms.emplace("a", term("a", tw::mul(ops[4], b)));
  const PyProblem start("p", tw::ProblemSense::Minimize, tw::add(tw::mul(ops[0], b), tw::mul(ops[2], b)),
                        constraints, terms);

  std::uint64_t state = 12345;
  int accepted = 0, refused = 0;
  for (int run = 0; run < 20; ++run) {
    PyProblem p = start;
    for (int step = 0; step < 40; ++step) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const Item& item = items[(state >> 33) % items.size()];
      const PyProblem before = p;
      const std::string expected = item.reference(p);
      ASSERT_EQ(item.add_to(p), expected) << "run " << run << " step " << step;
      if (expected.empty()) {
        ++accepted;
      } else {
        ++refused;
        ASSERT_TRUE(p == before);
      }
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
}

TEST(ForallList, TryFromChecksEachEntryInOrder) {
  Expression N = placeholder("N");
  Expression i = element("i", I(0), N);
  Expression j = element("j", I(0), N);
  auto j_not_i = compare(tw::ComparisonOpKind::NotEqual, j, i);
  auto result = [](std::vector<tw::Forall> entries) {
    tw::Result<ForallList> r = ForallList::try_from(std::move(entries));
    return r.ok() ? std::string() : r.error().message;
  };
  EXPECT_EQ(result({{i, {}}, {j, j_not_i}}), "");
  EXPECT_EQ(result({{j, j_not_i}, {i, {}}}), "forall scope error");
  EXPECT_EQ(result({{i, {}}, {element("i", I(0), N, "\\iota"), {}}}), "forall has duplicated indices");
  // Within an entry the duplicate test comes first.
  EXPECT_EQ(result({{j, {}}, {j, j_not_i}}), "forall has duplicated indices");
}

// The maps of a problem order names as std::string does: bytes as unsigned
// characters, a prefix first.
TEST(NameLess, OrdersAsStringsCompare) {
  const std::vector<std::string> names = {"", "a", "B", "c10", "c2", "c1", std::string("c\0", 2), "c",
                                          "\xc3\xa9", "\x7f", "constraint_0001", "constraint_001", "ab", "abc"};
  tw::NameLess less;
  for (const std::string& a : names)
    for (const std::string& b : names) EXPECT_EQ(less(a, b), a < b) << a << " / " << b;
}

}  // namespace
