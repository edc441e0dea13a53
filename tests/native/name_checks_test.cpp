/*
 * Tests the duplicate-name check, the extraction of decision variables and elements, and the name
 * map, by building small trees with the tw_test helpers and comparing the results with expected
 * strings or name lists. The check helper collects named operands from the expressions already in
 * a problem and tests one added expression against them, so a name can clash with the problem or
 * within the added tree. Extraction results are pointers into the visited trees, so each tree is a
 * local that outlives the result read from it. The NameMap test runs the same steps at two sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/expression/visit/check_names.hpp"
#include "model/expression/visit/element_extract.hpp"
#include "model/expression/visit/extract_decision_var.hpp"
#include "model_nodes.hpp"

namespace {

using namespace tw_test;
using tw::DecisionVarKind;

// Every failing case expects this prefix followed by the clashing names joined with ", ", for
// example "x, i" when both x and i clash.
const std::string kPrefix = "Duplicated name -- different variables share the same name(s): ";

// "" for success, else the message.
std::string outcome(tw::Status s) { return s.ok() ? "" : s.error().message; }

// Takes the addresses of the elements of existing, which stays alive for the whole call, collects
// their named operands, then checks added against them; an empty string means no clash was
// reported.
std::string check(const std::vector<Expression>& existing, const Expression& added) {
  std::vector<const Expression*> roots;
  for (const Expression& e : existing) roots.push_back(&e);
  return outcome(tw::check_duplicates(tw::collect_named_operands(roots), added));
}

TEST(CheckDuplicates, NamesAgainstTheProblemAndThemselves) {
  // N serves only as the length in the shapes below.
  Expression N = placeholder("N");
  Expression x1 = placeholder("x", 1);
  // Same name and ndim as x1 but with a shape and extra fields set; the first case expects this
  // not to count as a clash.
  Expression x1_other = Expression(tw::Rc<tw::Placeholder>::make("x", 1, tw::Placeholder::Shape{N}, std::nullopt,
                                                                 true, "data", "X"));
  Expression x2 = placeholder("x", 2);
  Expression bx = binary_var("x");
  Expression b_shaped = binary_var("b", {N});
  Expression b_scalar = binary_var("b");
  // Two elements named i whose ranges start at 0 and at 1, so they differ in their sets.
  Expression i = element("i", I(0), N);
  Expression i_other = element("i", I(1), N);
  Expression i_placeholder = placeholder("i");
  struct Case {
    const char* label;
    std::vector<Expression> existing;
    Expression added;
    std::string expected;
  };
  // Each case gives the problem's expressions, the added one and the expected message:
  // placeholders clash on ndim but not on shape, a placeholder and a variable clash, variables
  // clash on shape but not on description or latex, elements clash on their sets, an element and a
  // placeholder may share a name, and placeholders inside a bound or an element's set are checked
  // too.
  std::vector<Case> cases = {
      {"same ndim, other shape", {x1}, x1_other, ""},
      {"other ndim", {x1}, x2, kPrefix + "x"},
      {"placeholder then variable", {}, tw::add(placeholder("x"), bx), kPrefix + "x"},
      {"variable then placeholder", {}, tw::add(bx, placeholder("x")), kPrefix + "x"},
      {"variables with other shapes", {b_shaped}, b_scalar, kPrefix + "b"},
      {"variables differing in description and latex", {b_scalar},
       with_user_latex(binary_var("b"), "\\beta"), ""},
      {"elements over different ranges", {}, tw::add(i, i_other), kPrefix + "i"},
      {"element beside a placeholder", {}, tw::add(i, i_placeholder), ""},
      {"placeholder in a variable's bound", {x1},
       decision_var(DecisionVarKind::Integer, "v", {}, I(0), placeholder("x", 3)), kPrefix + "x"},
      {"placeholder in an element's set", {x1}, element_in("k", x2), kPrefix + "x"},
      {"names listed once, in order met", {},
       tw::add(tw::add(tw::add(bx, placeholder("x")), tw::add(i, i_other)), placeholder("x", 1)),
       kPrefix + "x, i"},
  };
  // The label is streamed so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(check(c.existing, c.added), c.expected) << c.label;
}

// The first expectation reports only x although the right side would clash on z too, and the
// second shows a clash between the two sides is caught.
TEST(CheckDuplicates, ConstraintStopsAfterALeftSideThatFails) {
  Expression left = tw::add(placeholder("x"), binary_var("x"));
  Expression right = tw::add(placeholder("z"), binary_var("z"));
  EXPECT_EQ(outcome(tw::check_duplicates_constraint({}, left, right)), kPrefix + "x");
  EXPECT_EQ(outcome(tw::check_duplicates_constraint({}, placeholder("z"), binary_var("z"))), kPrefix + "z");
  EXPECT_EQ(outcome(tw::check_duplicates_constraint({}, placeholder("z"), placeholder("y"))), "");
}

TEST(ExtractDecisionVars, ByKindThenDimensionsThenName) {
  Expression N = placeholder("N");
  Expression a = decision_var(DecisionVarKind::Continuous, "a", {N}, I(0), I(1));
  Expression b = decision_var(DecisionVarKind::Continuous, "b", {N}, I(0), I(1));
  Expression z = decision_var(DecisionVarKind::Continuous, "z", {}, I(0), I(1));
  Expression y = binary_var("y", {N});
  Expression i = element("i", I(0), N);
  // b is met before a in the walk, yet the expected list puts a before b.
  Expression objective = tw::add(tw::add(subscript(b, {i}), subscript(a, {i})), z);
  // y occurs only in this root, so every root passed in is walked.
  Expression side = tw::add(subscript(y, {I(0)}), subscript(b, {I(1)}));
  // A variable in an element's set or an array length is not entered.
  Expression hidden = tw::add(sum_over(element("k", I(0), array_length(placeholder("q", 1), 0)), z),
                              array_length(placeholder("r", 1), 0));
  tw::DecisionVars vars = tw::extract_decision_vars({&objective, &side, &hidden});
  std::vector<std::string> continuous;
  // key.second is the name; key.first is not read here.
  for (const auto& [key, v] : vars.by_kind[2]) continuous.push_back(key.second);
  // z has no dimensions and comes before a and b, which have one each and are then ordered by
  // name.
  EXPECT_EQ(continuous, (std::vector<std::string>{"z", "a", "b"}));
  ASSERT_EQ(vars.by_kind[0].size(), 1u);
  // The stored value equals the variable y itself, not its subscript y[0].
  EXPECT_TRUE(vars.by_kind[0].begin()->second == y);
  // Index 1 gets nothing from these trees.
  EXPECT_TRUE(vars.by_kind[1].empty());
}

TEST(ExtractElements, BoundAndFreeInWalkOrder) {
  Expression N = placeholder("N");
  Expression i = element("i", I(0), N);
  Expression y = placeholder("y", 1);
  Expression sum_i = sum_over(i, subscript(y, {i}));
  // Sorting makes the checks depend only on which names occur and how often, not on the order they
  // were listed in.
  auto names = [](const tw::ElementRefs& refs) {
    std::vector<std::string> out;
    for (const Expression* e : refs) out.push_back(e->as<tw::Element>().name());
    std::sort(out.begin(), out.end());
    return out;
  };
  using Names = std::vector<std::string>;

  // Inside a sum its index counts only as bound.
  tw::Elements only_bound = tw::extract_elements(sum_i);
  EXPECT_EQ(names(only_bound.bound_elements), Names{"i"});
  EXPECT_EQ(names(only_bound.free_elements), Names{});

  // The results point into the visited trees, which must outlive them.
  Expression free_then_bound = tw::add(subscript(y, {i}), sum_i);
  // An i met before the sum that binds it is listed as free as well as bound.
  tw::Elements free_first = tw::extract_elements(free_then_bound);
  EXPECT_EQ(names(free_first.bound_elements), Names{"i"});
  EXPECT_EQ(names(free_first.free_elements), Names{"i"});

  Expression bound_then_free = tw::add(sum_i, subscript(y, {i}));
  tw::Elements bound_first = tw::extract_elements(bound_then_free);
  // Once the earlier sum has bound i, the later y[i] is not listed as free.
  EXPECT_EQ(names(bound_first.free_elements), Names{});

  Expression a = placeholder("a", 2);
  Expression row = element_in("r", a);
  Expression j = element_in("j", row);
  // j ranges over row, which ranges over a; both come out free, row being reached through j's set.
  tw::Elements chain = tw::extract_elements(j);
  EXPECT_EQ(names(chain.free_elements), (Names{"j", "r"}));

  // The parent of a reduction's index is an ordinary occurrence.
  Expression sum_j = sum_over(j, j);
  tw::Elements index_chain = tw::extract_elements(sum_j);
  EXPECT_EQ(names(index_chain.bound_elements), Names{"j"});
  EXPECT_EQ(names(index_chain.free_elements), Names{"r"});

  // i stands outside any reduction in the condition and so is free, while r is bound by the sum.
  ConditionalExpr cond = compare(tw::ComparisonOpKind::LessThan, tw::add(i, sum_over(row, I(1))), I(3));
  tw::Elements in_condition = tw::extract_elements_conditional_expr(cond);
  EXPECT_EQ(names(in_condition.bound_elements), Names{"r"});
  EXPECT_EQ(names(in_condition.free_elements), Names{"i"});
}

// Past a few names the map finds them through its index; either way the
// first operand under a name stays, in the order met.
TEST(NameMap, KeepsTheFirstOperandUnderEachName) {
  // The same steps run once with 3 names and once with 40.
  for (std::size_t count : {3, 40}) {
    tw::NameMap map;
    std::vector<Expression> firsts;
    for (std::size_t k = 0; k < count; ++k) {
      firsts.push_back(placeholder("p" + std::to_string(k)));
      // .second is true for each name not seen before.
      EXPECT_TRUE(map.try_emplace(firsts.back()).second);
    }
    for (std::size_t k = 0; k < count; ++k) {
      // A binary variable under a name already held is not added, and the held operand is still
      // the first placeholder.
      Expression again = binary_var("p" + std::to_string(k));
      auto [held, added] = map.try_emplace(again);
      EXPECT_FALSE(added);
      EXPECT_TRUE(held->is_identical(firsts[k]));
      EXPECT_TRUE(map.find("p" + std::to_string(k))->is_identical(firsts[k]));
    }
    // find gives nullptr for a name never added.
    EXPECT_EQ(map.find("q"), nullptr);
    std::size_t k = 0;
    // Iteration yields the names in insertion order, p0 up to the last, each with its first
    // operand.
    for (const auto& [name, operand] : map) {
      EXPECT_EQ(name, "p" + std::to_string(k));
      EXPECT_TRUE(operand.is_identical(firsts[k++]));
    }
    EXPECT_EQ(k, count);
  }
}

}  // namespace
