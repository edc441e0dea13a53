/*
 * Tests the decision-variable namespace, which gives each name a contiguous block of ids in
 * row-major order, refuses duplicates and overflowing sizes, and lists variables with their
 * bounds. Also tests the constraint namespace, which keeps one id per subscript of a name across
 * repeated registrations, returns pointers to the subscripts as passed in, and refuses whole calls
 * on a size mismatch or conflicting definition. The last test evaluates nodes mixing decision
 * variables with pow, mod, max and an empty min through the interpreter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "interpreter/interpreter.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"

namespace {

using tw::ConstraintDef;
using tw::ConstraintNamespace;
using tw::ConstraintProvenance;
using tw::DecisionVarKind;
using tw::Expression;
using tw::InstanceDataValue;
using tw::Namespace;
using Ids = std::vector<std::uint64_t>;

// "<ok>" on success, otherwise the error message, so expected failures compare as plain strings.
std::string message(auto result) { return result.ok() ? "<ok>" : result.error().message; }

// x of shape {2, 3} takes ids 0 to 5, each id being the row-major offset within the block: [1, 2]
// gives 1*3 + 2 = 5. y, a scalar, then takes 6. as_subscript inverts this (4 = 1*3 + 1 gives [1,
// 1]) and gives none for an id outside x's block. last_id is the next free id, 7.
TEST(DecisionVarNamespace, RowMajorBlocks) {
  Namespace ns;
  ASSERT_TRUE(ns.register_name("x", {2, 3}, DecisionVarKind::Binary).ok());
  ASSERT_TRUE(ns.register_name("y", {}, DecisionVarKind::Integer).ok());
  EXPECT_EQ(*ns.name_to_id("x", Ids{0, 0}), 0u);
  EXPECT_EQ(*ns.name_to_id("x", Ids{1, 2}), 5u);
  EXPECT_EQ(*ns.name_to_id("y", Ids{}), 6u);
  EXPECT_EQ((*ns.get("x"))->as_subscript(4), std::optional<Ids>(Ids{1, 1}));
  EXPECT_EQ((*ns.get("x"))->as_subscript(6), std::nullopt);
  EXPECT_EQ(message(ns.name_to_id("x", Ids{2, 0})),
            "Subscript for decision variable 'x' out of range: Subscript([2, 0]) not in Shape([2, 3])");
  EXPECT_EQ(message(ns.name_to_id("x", Ids{1})),
            "Subscript for decision variable 'x' out of range: Subscript([1]) not in Shape([2, 3])");
  EXPECT_EQ(message(ns.name_to_id("z", Ids{})), "Unknown decision variable name 'z'");
  EXPECT_EQ(message(ns.register_name("x", {5}, DecisionVarKind::Binary)), "Decision variable 'x' is already registered");
  EXPECT_EQ(ns.last_id(), 7u);
  EXPECT_EQ(message(ns.get_by_id(7)), "Unknown decision variable ID 7");
  EXPECT_EQ(ns.get_by_id(6)->kind, qeld::v1::Kind::Integer);
}

// A block with a zero axis holds no ids, so last_id stays 0 even beside a UINT64_MAX axis. After
// 2**63 ids are taken, another 2**63 would reach 2**64 and is refused, as is a 2**32 by 2**32
// shape. Refused registrations take no ids.
TEST(DecisionVarNamespace, EmptyAndOverflowingBlocks) {
  Namespace ns;
  ASSERT_TRUE(ns.register_name("e", {4, 0, UINT64_MAX}, DecisionVarKind::Binary).ok());
  EXPECT_EQ(ns.last_id(), 0u);
  EXPECT_EQ(message(ns.name_to_id("e", Ids{0, 0, 0})),
            "Subscript for decision variable 'e' out of range: Subscript([0, 0, 0]) not in Shape([4, 0, 18446744073709551615])");
  ASSERT_TRUE(ns.register_name("big", {1ull << 63}, DecisionVarKind::Binary).ok());
  EXPECT_FALSE(ns.register_name("more", {1ull << 63}, DecisionVarKind::Binary).ok());
  EXPECT_FALSE(ns.register_name("wide", {1ull << 32, 1ull << 32}, DecisionVarKind::Binary).ok());
  EXPECT_EQ(ns.last_id(), 1ull << 63);
  // Listed whole, such a block is exhausted memory (MemoryError in Python).
  EXPECT_THROW(ns.list(), std::bad_alloc);
}

// Each id gets one listed entry. Id 0 carries the bounds set on it, unbounded integers get minus
// to plus infinity, and a binary gets 0 to 1. get_by_name reports the subscript as signed
// integers.
TEST(DecisionVarNamespace, ListingAndBounds) {
  Namespace ns;
  ASSERT_TRUE(ns.register_name("n", {3}, DecisionVarKind::Integer).ok());
  ASSERT_TRUE(ns.register_name("b", {}, DecisionVarKind::Binary).ok());
  ns.set_bounds(0, -1.0, 5.0);
  std::vector<qeld::v1::DecisionVariable> listed = ns.list();
  ASSERT_EQ(listed.size(), 4u);
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& v : listed) {
    if (v.id == 0) EXPECT_EQ(v.bound, (qeld::v1::Bound{-1.0, 5.0}));
    if (v.id == 1 || v.id == 2) EXPECT_EQ(v.bound, (qeld::v1::Bound{-inf, inf}));
    if (v.id == 3) EXPECT_EQ(v.bound, (qeld::v1::Bound{0.0, 1.0}));
  }
  EXPECT_EQ(ns.get_by_name("n", Ids{2})->subscripts, (std::vector<std::int64_t>{2}));
}

// Provenance of a user constraint with the given left side, a right side of 1 and an Equal sense,
// held in a shared const UserInput.
ConstraintProvenance user(Expression left) {
  return ConstraintProvenance::user_input(std::make_shared<const tw::UserInput>(
      tw::UserInput{std::move(left), Expression::integer(1), tw::ConstraintSense::Equal}));
}

// Each row of numbers becomes one ConstraintDef of scalar values, all sharing provenance p.
std::vector<ConstraintDef> defs(std::vector<std::vector<double>> subscripts, const ConstraintProvenance& p) {
  std::vector<ConstraintDef> out;
  for (const auto& s : subscripts) {
    tw::ConstraintSubscript values;
    for (double v : s) values.push_back(InstanceDataValue::scalar(v));
    out.push_back(ConstraintDef{std::move(values), p});
  }
  return out;
}

// Registering the same subscripts again gives back the same ids. New subscripts take the next free
// id, which is shared across names, so d gets 3, and c's new {5} gets 4 while {1} keeps 1.
TEST(ConstraintNamespaceTest, StableIds) {
  ConstraintNamespace ns;
  ConstraintProvenance c = user(Expression::integer(0));
  EXPECT_EQ(*ns.register_defs("c", defs({{0}, {1}, {2}}, c)), (Ids{0, 1, 2}));
  EXPECT_EQ(*ns.register_defs("c", defs({{0}, {1}, {2}}, c)), (Ids{0, 1, 2}));
  EXPECT_EQ(ns.last_id(), 3u);
  EXPECT_EQ(*ns.register_defs("d", defs({{}}, c)), (Ids{3}));
  EXPECT_EQ(*ns.register_defs("c", defs({{1}, {5}}, c)), (Ids{1, 4}));
  EXPECT_EQ(*ns.register_defs("d", defs({{}}, c)), (Ids{3}));
  EXPECT_EQ(*ns.register_defs("e", defs({{7}, {7}}, c)), (Ids{5, 6}));
  EXPECT_EQ(*ns.register_defs("e", defs({{7}}, c)), (Ids{6}));
  EXPECT_EQ(*ns.register_defs("hint", defs({{0, 1}}, ConstraintProvenance::derived(tw::DuplicatedOneHotVariables{1, 0}))),
            (Ids{7}));
  // c's entries in registration order: 0, 1 and 2, then 4.
  auto listed = *ns.name_to_ids("c");
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[3].id, 4u);
  EXPECT_EQ(message(ns.name_to_ids("zz")), "Unknown constraint name 'zz'");
  // A name registered with no defs exists afterwards and lists nothing.
  EXPECT_TRUE(ns.register_defs("empty", {})->empty());
  EXPECT_TRUE(ns.name_to_ids("empty")->empty());
}

// Each def's subscript as brought, also where an equal one (here 0.0 for
// -0.0) was registered before: instances read their values from these.
TEST(ConstraintNamespaceTest, SubscriptsAsBrought) {
  // Within this one call, the second {2} gets its own id 3. The {-0.0} def maps to the existing id
  // 0, while its brought pointer still shows -0.0.
  ConstraintNamespace ns;
  ConstraintProvenance c = user(Expression::integer(0));
  ASSERT_TRUE(ns.register_defs("c", defs({{0}, {1}}, c)).ok());
  std::vector<ConstraintDef> more = defs({{2}, {-0.0}, {2}, {3}}, c);
  std::vector<const tw::ConstraintSubscript*> brought;
  EXPECT_EQ(*ns.register_defs("c", more, &brought), (Ids{2, 0, 3, 4}));
  ASSERT_EQ(brought.size(), 4u);
  const double expected[] = {2.0, -0.0, 2.0, 3.0};
  for (std::size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(brought[k]->size(), 1u);
    EXPECT_EQ(std::signbit((*brought[k])[0].as_scalar()), std::signbit(expected[k]));
    EXPECT_EQ((*brought[k])[0].as_scalar(), expected[k]);
  }
  EXPECT_NE(brought[0], brought[2]);
  // The new ones now live in the namespace, listed there in order.
  auto listed = *ns.name_to_ids("c");
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[2].subscript, brought[0]);
  EXPECT_EQ(listed[4].subscript, brought[3]);
}

// A subscript whose length differs from earlier ones is refused, and so is an existing subscript
// brought with a different provenance. Both refusals reject the whole call: last_id stays 2, so
// {3} from the refused call took no id, and registering it later gives 2.
TEST(ConstraintNamespaceTest, Refusals) {
  ConstraintNamespace ns;
  ConstraintProvenance c = user(Expression::integer(0));
  ASSERT_TRUE(ns.register_defs("c", defs({{0}, {1}}, c)).ok());
  EXPECT_EQ(message(ns.register_defs("c", defs({{0, 0}}, c))),
            "Constraint 'c' has given different sizes of subscripts; expected 1, but got 2 "
            "(ConstraintSubscript([Scalar(0.0), Scalar(0.0)]))");
  EXPECT_EQ(message(ns.register_defs("c", defs({{3}, {0}}, user(Expression::integer(5))))),
            "Constraint 'c' already has subscript ConstraintSubscript([Scalar(0.0)]) with conflicting definion!\n"
            "    old: UserInput { left: 0, right: 1, sense: EQUAL }\n"
            "    new: UserInput { left: 5, right: 1, sense: EQUAL }");
  EXPECT_EQ(ns.last_id(), 2u);
  EXPECT_EQ(*ns.register_defs("c", defs({{3}}, c)), (Ids{2}));
}

// Nodes the Python constructors refuse but a model read from elsewhere may
// hold.
TEST(Evaluation, PowersMinMaxAndModuloOfDecisionVariables) {
  // With x as the base, an exponent of 0 evaluates to the constant 1, while -1 and NaN are refused
  // with the value and base in the message. mod and max over a decision variable are refused. A
  // min over no terms evaluates to plus infinity.
  tw::Interpreter in;
  Expression x(tw::DecisionVar::binary("x", {}));
  auto pow = [&](Expression e) { return Expression(tw::Rc<tw::BinaryOp>::make(tw::BinaryOpKind::Pow, x, e)); };
  EXPECT_EQ(in.eval_expr(pow(Expression::integer(0)))->as_constant(), 1.0);
  EXPECT_EQ(message(in.eval_expr(pow(Expression::integer(-1)))),
            "The exponent of the power operator must be a non-negative integer when the base contains decision "
            "variables, but got -1 on the base `x`");
  EXPECT_EQ(message(in.eval_expr(pow(Expression::floating(NAN)))),
            "The exponent of the power operator must be a non-negative integer when the base contains decision "
            "variables, but got NaN on the base `x`");
  Expression mod(tw::Rc<tw::BinaryOp>::make(tw::BinaryOpKind::Mod, x, Expression::integer(2)));
  EXPECT_EQ(message(in.eval_expr(mod)), "Interpreter tried to evaluate the decision variable 'x' as a determined scalar.");
  Expression max(tw::Rc<tw::CommutativeOp>::make(tw::CommutativeOpKind::Max, std::vector<Expression>{x, Expression::integer(1)}));
  EXPECT_EQ(message(in.eval_expr(max)), "min and max operations are not supported for decision variables");
  Expression min_none(tw::Rc<tw::CommutativeOp>::make(tw::CommutativeOpKind::Min, std::vector<Expression>{}));
  EXPECT_EQ(*in.eval_scalar(min_none), std::numeric_limits<double>::infinity());
}

}  // namespace
