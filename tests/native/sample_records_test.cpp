/*
 * Tests the record types of a sample set: tuple-keyed maps, variable values read from strided
 * arrays and scattered back, nested info values, measured times, and feasibility. TupleMapBuilder
 * accepts entries in any order; finish sorts them by key and keeps the last value of a repeated
 * key, and the text form follows that order. Arrays are read through a byte pointer, a shape and
 * byte strides, keeping NaN but dropping entries equal to zero. Scatter writes a sparse map into
 * row-major memory and refuses keys outside the shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sample_set/evaluation.hpp"
#include "sample_set/info_value.hpp"
#include "sample_set/sample.hpp"
#include "sample_set/time.hpp"
#include "sample_set/tuple_map.hpp"

namespace {

using tw::TupleMap;
using tw::TupleMapBuilder;

TupleMap build(const std::vector<std::pair<std::vector<std::uint64_t>, double>>& entries) {
  TupleMapBuilder b;
  for (const auto& [key, value] : entries) b.add(key, value);
  // finish consumes the builder, so it is called on an rvalue.
  return std::move(b).finish();
}

std::string text(const TupleMap& map) {
  std::string out;
  map.append_text(out);
  return out;
}

TEST(TupleMap, SortsKeysAndKeepsTheLastOfEqualOnes) {
  // Keys sort lexicographically with a prefix first, so () precedes (0,), which precedes (0, 5),
  // which precedes (1,). The later 5.0 replaces 2.0 for (0, 5).
  TupleMap map = build({{{1}, 1.0}, {{0, 5}, 2.0}, {{0}, 3.0}, {{}, 4.0}, {{0, 5}, 5.0}});
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(text(map), "(): 4, (0,): 3, (0, 5): 5, (1,): 1");
  EXPECT_EQ(text(build({})), "");
}

TEST(TupleMap, EqualityIgnoresOrderAndFollowsIeee) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values compare with ==, so 0.0 matches -0.0, and a NaN entry makes a map unequal even to
  // itself.
  EXPECT_EQ(build({{{0, 1}, 0.0}, {{2, 0}, 1.0}}), build({{{2, 0}, 1.0}, {{0, 1}, -0.0}}));
  EXPECT_FALSE(build({{{0, 1}, 1.0}}) == build({{{0, 2}, 1.0}}));
  EXPECT_FALSE(build({{{0, 1}, 1.0}}) == build({{{0}, 1.0}}));
  // Equal first entries do not hide a difference in a later key.
  EXPECT_FALSE(build({{{0}, 1.0}, {{0, 1}, 1.0}}) == build({{{0}, 1.0}, {{0, 2}, 1.0}}));
  TupleMap with_nan = build({{{0}, nan}});
  EXPECT_FALSE(with_nan == with_nan);
}

tw::VarValueRef from_array(const std::vector<double>& data, std::vector<std::uint64_t> shape,
                           std::vector<std::int64_t> strides, std::int64_t start = 0) {
  // start counts doubles, so it is multiplied by 8 to get bytes; strides are already in bytes.
  tw::DenseView view{reinterpret_cast<const char*>(data.data()) + start * 8, std::move(shape), std::move(strides)};
  return tw::var_value_from_array("x", view, tw::VarType::Continuous);
}

std::string text(const tw::PyVarValue& value) {
  std::string out;
  tw::append_text(out, value);
  return out;
}

TEST(VarValue, FromArrayWalksLogicalRowMajorOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> data = {0.0, -0.0, nan, INFINITY, 1.5, 0.0};
  // Strides {24, 8} are row-major for 2x3, so (i, j) reads element 3i + j. That makes (0, 2) NaN,
  // (1, 0) inf and (1, 1) 1.5, while 0.0 and -0.0 are dropped.
  EXPECT_EQ(text(*from_array(data, {2, 3}, {24, 8})),
            "SparseVarValues(name=\"x\", values={(0, 2): NaN, (1, 0): inf, (1, 1): 1.5}, shape=(2, 3), "
            "var_type=VarType.CONTINUOUS)");
  // The transpose, and both axes reversed (negative strides from the last element).
  EXPECT_EQ(text(from_array(data, {3, 2}, {8, 24})->values), "(0, 1): inf, (1, 1): 1.5, (2, 0): NaN");
  // From element 5 with strides -24 and -8, (i, j) reads element 5 - 3i - j: (0, 1) is element 4 =
  // 1.5, (0, 2) is element 3 = inf, (1, 0) is element 2 = NaN, and the rest are zeros.
  EXPECT_EQ(text(from_array(data, {2, 3}, {-24, -8}, 5)->values), "(0, 1): 1.5, (0, 2): inf, (1, 0): NaN");
  // An empty shape is a scalar, stored under the empty key.
  EXPECT_EQ(text(from_array({2.0}, {}, {})->values), "(): 2");
  // A zero-length axis yields no entries.
  EXPECT_EQ(from_array({}, {0, 4}, {32, 8})->values.size(), 0u);
}

TEST(VarValue, ScatterRefusesKeysOutsideTheShape) {
  tw::PyVarValue value("x", build({{{1, 2}, 3.0}, {{0, 0}, -1.0}}), {2, 3}, tw::VarType::Binary);
  std::vector<double> out(6, 0.0);
  ASSERT_TRUE(tw::scatter_dense(value, out.data()).ok());
  // Key (1, 2) lands at 1*3 + 2 = 5 in row-major order.
  EXPECT_EQ(out, (std::vector<double>{-1.0, 0, 0, 0, 0, 3.0}));
  // (0, 3) is refused although its flat offset 3 lies inside the six elements, so the check is
  // made per axis.
  tw::PyVarValue bad("x", build({{{0, 3}, 1.0}}), {2, 3}, tw::VarType::Binary);
  tw::Status s = tw::scatter_dense(bad, out.data());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().cls, tw::ErrorClass::IndexError);
  EXPECT_EQ(s.error().message,
            "Failed to index dense array by sparse index TupleKey([0, 3]). This is likely due to a shape mismatch. "
            "Array shape was: [2, 3]");
  // 2^40 * 2^40 overflows 64 bits and gives nullopt, yet a zero axis makes the count 0 whatever
  // the other axes are.
  EXPECT_EQ(tw::element_count(std::vector<std::uint64_t>{1ull << 40, 1ull << 40}), std::nullopt);
  EXPECT_EQ(tw::element_count(std::vector<std::uint64_t>{1ull << 40, 1ull << 40, 0}), 0u);
}

tw::InfoNode leaf(tw::InfoKind kind, std::string key = "", double f = 0.0, std::int64_t i = 0) {
  tw::InfoNode node;
  node.kind = kind;
  node.key = std::move(key);
  node.float_value = f;
  node.int_value = i;
  return node;
}

TEST(InfoValue, MapsCompareByKeyWhateverTheirOrder) {
  // Nodes are added in preorder: a Map opens a container, keyed children follow, and close ends
  // it.
  auto map = [](bool swapped) {
    tw::InfoValueBuilder b;
    b.add(leaf(tw::InfoKind::Map));
    b.add(leaf(tw::InfoKind::Int, swapped ? "b" : "a", 0, swapped ? 2 : 1));
    b.add(leaf(tw::InfoKind::Int, swapped ? "a" : "b", 0, swapped ? 1 : 2));
    b.close();
    return std::move(b).finish();
  };
  // Maps match regardless of key order, yet the text keeps insertion order.
  EXPECT_TRUE(map(false) == map(true));
  std::string out;
  map(true).append_text(out);
  EXPECT_EQ(out, "{\"b\": 2, \"a\": 1}");
  tw::InfoValueBuilder f;
  f.add(leaf(tw::InfoKind::Float, "", 1.0));
  tw::InfoValueBuilder i;
  i.add(leaf(tw::InfoKind::Int, "", 0.0, 1));
  // Float 1.0 and Int 1 differ, so the kind is compared and not only the number.
  EXPECT_FALSE(std::move(f).finish() == std::move(i).finish());
}

TEST(InfoValue, DeepNestingNeedsNoNativeStack) {
  // A million nested lists must compare and print, which a walk recursing once per level could not
  // do on a typical native stack.
  constexpr int kDepth = 1000000;
  auto deep = [] {
    tw::InfoValueBuilder b;
    for (int d = 0; d < kDepth; ++d) b.add(leaf(tw::InfoKind::List));
    b.add(leaf(tw::InfoKind::Null));
    for (int d = 0; d < kDepth; ++d) b.close();
    return std::move(b).finish();
  };
  tw::InfoValue a = deep(), b = deep();
  EXPECT_TRUE(a == b);
  std::string out;
  a.append_text(out);
  // Each level adds "[" and "]" and the null adds "null", giving 2 * depth + 4 characters.
  EXPECT_EQ(out.size(), 2u * kDepth + 4);
}

TEST(MeasuringTime, MergeAddsPresentTimesAndKeepsAbsentOnes) {
  tw::PyMeasuringTime a, b;
  // Fields are optionals. merge adds values set on both sides, keeps a value set on only one side,
  // and leaves fields unset on both sides unset.
  a.solving_time.fields[0] = 1.0;
  b.solving_time.fields[0] = 0.5;
  a.system_time.fields[0] = 2.0;
  a.system_time.fields[1] = 2.0;
  b.system_time.fields[1] = 3.0;
  b.system_time.fields[2] = 0.0;
  tw::PyMeasuringTime m = tw::merge(a, b);
  EXPECT_EQ(m.solving_time.fields[0], 1.5);
  EXPECT_EQ(m.system_time.fields[0], 2.0);
  EXPECT_EQ(m.system_time.fields[1], 5.0);
  EXPECT_EQ(m.system_time.fields[2], 0.0);
  EXPECT_FALSE(m.system_time.fields[3].has_value());
  // total sums only the set fields, the set 0.0 included.
  EXPECT_EQ(tw::total(m), 1.5 + 2.0 + 5.0);
  EXPECT_FALSE(a == b);
  tw::PyMeasuringTime zero;
  zero.system_time.fields[0] = 0.0;
  // A field set to 0.0 differs from an unset one.
  EXPECT_FALSE(zero == tw::PyMeasuringTime{});
}

TEST(Evaluation, FeasibilitySumsConstraintsFromNegativeZero) {
  auto eval = [](std::vector<double> totals) {
    std::vector<tw::ViolationMap::Entry> entries;
    for (std::size_t i = 0; i < totals.size(); ++i) {
      entries.emplace_back("c" + std::to_string(i), tw::ViolationRef::make("c", totals[i], TupleMap{}));
    }
    // Each total becomes one constraint violation, with objective 0 and no penalties.
    return tw::PyEvaluation(0.0, tw::ViolationMap::from_entries(std::move(entries)), tw::ViolationMap{});
  };
  // An empty evaluation is feasible at tolerance 0 but not below it. 5e-9 + 5e-9 is within 1e-8
  // while 1e-8 + 1e-9 is not, and a NaN total fails any tolerance.
  EXPECT_TRUE(tw::is_feasible(eval({}), 0.0));
  EXPECT_FALSE(tw::is_feasible(eval({}), -1e-300));
  EXPECT_TRUE(tw::is_feasible(eval({5e-9, 5e-9}), 1e-8));
  EXPECT_FALSE(tw::is_feasible(eval({1e-8, 1e-9}), 1e-8));
  EXPECT_FALSE(tw::is_feasible(eval({std::nan("")}), 1.0));
}

}  // namespace
