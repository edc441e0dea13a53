/*
 * Tests the number trees NestedVec builds breadth first, JaggedArray built on them, and
 * InstanceDataValue in its scalar, dense array and jagged kinds. The nested helper parses compact
 * bracket text into a pointer tree without recursion, then lays it out breadth first through
 * NestedVec::Builder. The tests check tree depth, dense conversion, leaf rows, text and equality
 * rules, and reads by index with their exact error messages. They also cover iteration counts,
 * JSON output, and equality and hashing across signed zeros and NaNs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interpreter/instance_data.hpp"

namespace {

using tw::DenseArray;
using tw::InstanceDataValue;
using tw::JaggedArray;
using tw::NestedVec;
using Index = std::vector<std::uint64_t>;

// Nested data from a compact text such as "[[1,2],[3]]", breadth first as
// the builder wants it.
NestedVec nested(const std::string& text) {
  // Parse into a pointer tree first, then lay it out.
  struct Item {
    // A node of the parse tree: a leaf holding value, or a list holding children.
    bool leaf = false;
    double value = 0;
    std::vector<Item> children;
  };
  std::size_t pos = 0;
  // Lists opened by '[' and not yet closed. The innermost one is at the back and receives the next
  // children.
  std::vector<Item*> stack;
  Item root;
  // std::stod reads from the current position and reports how many characters it used, which moves
  // pos past the number. Text that is not a number makes it throw.
  auto parse_number = [&] {
    std::size_t used = 0;
    double v = std::stod(text.substr(pos), &used);
    pos += used;
    return v;
  };
  // A number becomes a leaf right away. A '[' is consumed and the item is pushed, so the loop
  // below fills its children without recursion.
  auto read = [&](Item& into) {
    if (text[pos] != '[') {
      into.leaf = true;
      into.value = parse_number();
      return;
    }
    ++pos;
    stack.push_back(&into);
  };
  read(root);
  // A ']' closes the innermost list and a ',' is skipped; anything else starts the next child of
  // the innermost list. There is no whitespace handling, so the text must be compact. For "[]",
  // the root is pushed and then popped at once, leaving an empty list.
  while (!stack.empty()) {
    if (text[pos] == ']') {
      ++pos;
      stack.pop_back();
      continue;
    }
    if (text[pos] == ',') ++pos;
    Item& parent = *stack.back();
    parent.children.emplace_back();
    read(parent.children.back());
  }
  // source records the items in the order they are pushed, so source[i] is the i-th node handed to
  // the builder, and begin_children(i) refers to it. For "[[1,2],[3]]": root is 0, [1,2] is 1, [3]
  // is 2, then 1 and 2 are 3 and 4, and 3 is 5.
  NestedVec::Builder b;
  std::vector<const Item*> source;
  auto push = [&](const Item& item) {
    if (item.leaf) {
      b.push_leaf(item.value);
    } else {
      b.push_list(item.children.size());
    }
    source.push_back(&item);
  };
  push(root);
  // Indexed rather than range-based because push appends to source during the loop, which would
  // invalidate iterators.
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i]->leaf) continue;
    b.begin_children(i);
    for (const Item& child : source[i]->children) push(child);
  }
  return std::move(b).finish();
}

// Wraps text as a jagged InstanceDataValue. A text that JaggedArray::try_new refuses is reported
// with that text.
InstanceDataValue jagged(const std::string& text) {
  auto r = JaggedArray::try_new(nested(text));
  EXPECT_TRUE(r.ok()) << text;
  return InstanceDataValue::jagged(std::move(r).value());
}

InstanceDataValue array(std::vector<std::uint64_t> shape, std::vector<double> data) {
  return InstanceDataValue::array(DenseArray{std::move(shape), std::move(data)});
}

InstanceDataValue two_by_three() { return array({2, 3}, {1, 2, 3, 4, 5, 6}); }

// "<ok>" on success, otherwise the error message, so expected failures compare as plain strings.
std::string message(auto result) { return result.ok() ? "<ok>" : result.error().message; }

// uniform_depth counts list levels down to the leaves: 0 for a bare number and 1 for "[]". An
// empty list beside a leaf still gives 1 ("[[],1]"), but a leaf beside a list that holds a number
// gives none ("[1,[2]]").
TEST(NestedVec, DepthRule) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"5", 0},       {"[]", 1},        {"[[],[1,2]]", 2}, {"[[],[]]", 2}, {"[[[]]]", 3},
      {"[[],1]", 1},  {"[1,[2]]", -1},  {"[[1],[[2]]]", -1}, {"[[[1,2],[3,4,5]],[[6]]]", 3},
  };
  for (auto [text, depth] : cases) {
    std::optional<std::uint64_t> got = nested(text).uniform_depth();
    if (depth < 0) {
      EXPECT_FALSE(got) << text;
    } else {
      EXPECT_EQ(got, std::optional<std::uint64_t>(depth)) << text;
    }
  }
}

// as_array gives a row-major shape and data when lists at each level share one length and every
// path ends in a number; "7" gives zero axes. Ragged lists, mixed depths and trees of only empty
// lists give none.
TEST(NestedVec, DenseTest) {
  EXPECT_EQ(nested("[[1,2],[3,4]]").as_array(), (DenseArray{{2, 2}, {1, 2, 3, 4}}));
  EXPECT_EQ(nested("[1,2,3]").as_array(), (DenseArray{{3}, {1, 2, 3}}));
  EXPECT_EQ(nested("7").as_array(), (DenseArray{{}, {7}}));
  EXPECT_EQ(nested("[[[1],[2]],[[3],[4]]]").as_array(), (DenseArray{{2, 2, 1}, {1, 2, 3, 4}}));
  for (const char* text : {"[[1,2],[3]]", "[[],[]]", "[]", "[1,[2]]", "[[1],2]", "[[[1]],[[2],[3]]]"})
    EXPECT_FALSE(nested(text).as_array()) << text;
}

TEST(NestedVec, LeafRows) {
  // Row k of each tree: its numbers, or none where a child is a list.
  const std::pair<const char*, std::vector<std::optional<std::vector<double>>>> cases[] = {
      {"[[1,2],[],[3]]", {std::vector<double>{1, 2}, std::vector<double>{}, std::vector<double>{3}}},
      {"[[1,[]],[[2]],[4,5]]", {std::nullopt, std::nullopt, std::vector<double>{4, 5}}},
      {"[[[1],[2]],[[3]]]", {std::nullopt, std::nullopt}},
  };
  for (const auto& [text, rows] : cases) {
    const NestedVec tree = nested(text);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // child picks the k-th child of the root. leaf_row gives its numbers only if every child of
      // it is a number, and gives an empty row for an empty list.
      std::optional<std::span<const double>> got = tree.leaf_row(tree.child(NestedVec::kRoot, k));
      ASSERT_EQ(got.has_value(), rows[k].has_value()) << text << " " << k;
      if (got) EXPECT_EQ(std::vector<double>(got->begin(), got->end()), *rows[k]) << text << " " << k;
    }
  }
  EXPECT_FALSE(nested("5").leaf_row(NestedVec::kRoot));
}

// append_json writes compact JSON. The JaggedArray text shows numbers as 1.0 and its depth as dim.
// plain_eq treats NaN as unequal to itself and 0 as equal to -0. total_eq treats NaN as equal to
// itself. The same numbers under a different shape compare unequal.
TEST(NestedVec, TextsAndEquality) {
  std::string text;
  nested("[[1.5],[]]").append_json(text);
  EXPECT_EQ(text, "[[1.5],[]]");
  EXPECT_EQ(JaggedArray::try_new(nested("[[1,2],[3]]"))->text(),
            "JaggedArray { data: Node([Node([Leaf(1.0), Leaf(2.0)]), Node([Leaf(3.0)])]), dim: 2 }");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Built by hand because the text parser cannot express a NaN: a root list of one child, then
  // that child as a NaN leaf.
  NestedVec::Builder b;
  b.push_list(1);
  b.begin_children(0);
  b.push_leaf(nan);
  NestedVec with_nan = std::move(b).finish();
  EXPECT_FALSE(with_nan.plain_eq(with_nan));
  EXPECT_TRUE(with_nan.total_eq(with_nan));
  EXPECT_TRUE(nested("[0]").plain_eq(nested("[-0]")));
  EXPECT_FALSE(nested("[[1],[2]]").plain_eq(nested("[[1,2]]")));
}

// from_jagged normalises: a bare number becomes a scalar, a rectangular tree becomes a dense
// array, and a ragged one stays jagged.
TEST(InstanceData, NormalisingConversion) {
  EXPECT_EQ(InstanceDataValue::from_jagged(*JaggedArray::try_new(nested("4"))), InstanceDataValue::scalar(4));
  EXPECT_EQ(InstanceDataValue::from_jagged(*JaggedArray::try_new(nested("[[1,2],[3,4]]"))),
            array({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(InstanceDataValue::from_jagged(*JaggedArray::try_new(nested("[[1],[2,3]]"))).kind(),
            InstanceDataValue::Kind::JaggedArray);
}

TEST(InstanceData, ScalarReads) {
  InstanceDataValue s = InstanceDataValue::scalar(3.5);
  EXPECT_EQ(*s.get(Index{}), 3.5);
  EXPECT_EQ(message(s.get(Index{0})), "Try to subscript scalar placeholder");
  EXPECT_EQ(message(s.sub_array(Index{})), "Try to subscript scalar placeholder");
  EXPECT_EQ(message(s.array_length(Index{}, 0)), "len_at of scalar placeholder is not allowed");
}

// get needs an index with exactly one entry per axis. sub_array walks the index axis by axis and
// reports a bad entry against the remaining shape: for {1, 3}, 1 selects a row and 3 fails on axis
// 0 of [3]. array_length takes its length from the shape after the index's count of axes, so {0}
// and {7} both give 3.
TEST(InstanceData, ArrayReads) {
  InstanceDataValue a = two_by_three();
  EXPECT_EQ(*a.get(Index{1, 2}), 6.0);
  EXPECT_EQ(message(a.get(Index{0, 5})), "Index [0, 5] is out of range for shape [2, 3]");
  EXPECT_EQ(message(a.get(Index{1})), "Index [1] is out of range for shape [2, 3]");
  EXPECT_EQ(message(a.sub_array(Index{5})), "Index 5 is out of range for axis 0 of shape [2, 3]");
  EXPECT_EQ(message(a.sub_array(Index{1, 3})), "Index 3 is out of range for axis 0 of shape [3]");
  EXPECT_EQ(message(a.sub_array(Index{0, 1, 2})), "Dimension mismatch: index [0, 1, 2] is out of range for shape [2, 3]");
  EXPECT_EQ(*a.sub_array(Index{1}), array({3}, {4, 5, 6}));
  EXPECT_EQ(*a.sub_array(Index{1, 2}), InstanceDataValue::scalar(6));
  EXPECT_EQ(*a.sub_array(Index{}), a);
  EXPECT_EQ(*a.array_length(Index{}, 1), 3u);
  EXPECT_EQ(*a.array_length(Index{0}, 0), 3u);
  EXPECT_EQ(*a.array_length(Index{7}, 0), 3u);
  EXPECT_EQ(message(a.array_length(Index{0}, 1)), "axis 1 is out of range");
  EXPECT_EQ(message(a.array_length(Index{0, 0, 0}, 0)), "axis 0 is out of range");
  // A dense array with no axes behaves as a scalar for get and sub_array, and iterates zero times.
  InstanceDataValue zero_axes = array({}, {8});
  EXPECT_EQ(*zero_axes.get(Index{}), 8.0);
  EXPECT_EQ(*zero_axes.sub_array(Index{}), InstanceDataValue::scalar(8));
  EXPECT_EQ(zero_axes.iter_count(), 0u);
}

// On a jagged array, get must end on a number, and array_length allows only axis 0. A sub_array or
// iter_at that lands on a rectangular part comes back as a dense array.
TEST(InstanceData, JaggedReads) {
  InstanceDataValue j = jagged("[[1,2],[3]]");
  EXPECT_EQ(*j.get(Index{1, 0}), 3.0);
  EXPECT_EQ(message(j.get(Index{1})), "Index [1] is out of range for jagged array");
  EXPECT_EQ(message(j.get(Index{1, 1})), "Index [1, 1] is out of range for jagged array");
  EXPECT_EQ(*j.array_length(Index{1}, 0), 1u);
  EXPECT_EQ(*j.array_length(Index{}, 0), 2u);
  EXPECT_EQ(message(j.array_length(Index{}, 1)), "JaggedArray only supports axis 0, but got 1");
  EXPECT_EQ(message(j.array_length(Index{0, 1}, 0)), "index [0, 1] is out of range");
  EXPECT_EQ(*j.sub_array(Index{0}), array({2}, {1, 2}));
  EXPECT_EQ(*j.sub_array(Index{0, 1}), InstanceDataValue::scalar(2));
  EXPECT_EQ(message(j.sub_array(Index{0, 1, 0})), "Index [0, 1, 0] is out of range for jagged array");
  ASSERT_EQ(j.iter_count(), 2u);
  EXPECT_EQ(j.iter_at(0), array({2}, {1, 2}));
  EXPECT_EQ(j.iter_at(1), array({1}, {3}));
  // A ragged part stays jagged, while the rectangular [[4]] becomes a 1 by 1 array.
  InstanceDataValue deeper = jagged("[[[1],[2,3]],[[4]]]");
  EXPECT_EQ(*deeper.sub_array(Index{0}), jagged("[[1],[2,3]]"));
  EXPECT_EQ(deeper.iter_at(1), array({1, 1}, {4}));
}

// A scalar iterates over a count taken from its value: truncated toward zero, 0 for negatives and
// NaN, and capped at UINT64_MAX for 1e300. iter_at(k) on a scalar gives the scalar k, and on an
// array it gives the k-th slice along the first axis.
TEST(InstanceData, Iteration) {
  const std::pair<double, std::uint64_t> scalars[] = {
      {3.7, 3}, {-1, 0}, {std::nan(""), 0}, {0, 0}, {1e300, UINT64_MAX}};
  for (auto [x, n] : scalars) EXPECT_EQ(InstanceDataValue::scalar(x).iter_count(), n) << x;
  InstanceDataValue s = InstanceDataValue::scalar(3.7);
  EXPECT_EQ(s.iter_at(2), InstanceDataValue::scalar(2));
  InstanceDataValue a = two_by_three();
  ASSERT_EQ(a.iter_count(), 2u);
  EXPECT_EQ(a.iter_at(1), array({3}, {4, 5, 6}));
  InstanceDataValue row = array({3}, {4, 5, 6});
  EXPECT_EQ(row.iter_at(2), InstanceDataValue::scalar(6));
  EXPECT_EQ(jagged("7").iter_count(), 0u);
}

// Whole numbers print without a fraction and NaN prints as null. Shape {2, 0} prints two empty
// lists, while {0, 3} prints only [], since no row is left to show the 3.
TEST(InstanceData, Json) {
  const std::pair<InstanceDataValue, const char*> cases[] = {
      {InstanceDataValue::scalar(2.0), "2"},
      {InstanceDataValue::scalar(0.5), "0.5"},
      {InstanceDataValue::scalar(std::nan("")), "null"},
      {array({2, 2}, {1, 2, 3, 4}), "[[1,2],[3,4]]"},
      {array({2, 0}, {}), "[[],[]]"},
      {array({0, 3}, {}), "[]"},
      {array({}, {1.5}), "1.5"},
      {jagged("[[1.5],[]]"), "[[1.5],[]]"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.json(), text);
}

// NaNs of either sign are equal, and so are 0 and -0, and equal values must hash alike. The same
// numbers under a different shape or a different kind compare unequal.
TEST(InstanceData, EqualityAndHash) {
  const double nan = std::nan("");
  const std::pair<InstanceDataValue, InstanceDataValue> equal[] = {
      {InstanceDataValue::scalar(nan), InstanceDataValue::scalar(-nan)},
      {InstanceDataValue::scalar(0.0), InstanceDataValue::scalar(-0.0)},
      {array({2}, {nan, -0.0}), array({2}, {nan, 0.0})},
      {jagged("[[1],[2,3]]"), jagged("[[1],[2,3]]")},
  };
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
  }
  EXPECT_NE(array({2}, {1, 2}), array({1, 2}, {1, 2}));
  EXPECT_NE(InstanceDataValue::scalar(1), array({}, {1}));
  EXPECT_NE(jagged("[[1,2]]"), array({1, 2}, {1, 2}));
}

}  // namespace
