// Legacy solutions and evaluations: conversions between the encodings,
// their texts and JSON, and the feasibility test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "old_sample_set/evaluation.hpp"
#include "old_sample_set/record/record.hpp"

namespace {

using namespace tw::old_sample_set;

// NaN counts as a nonzero when converting to sparse form and as infeasible in the violation rows.
// An infinite violation passes with a nonzero rtol but fails with rtol 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Both overloads render a sample into a fresh string, so a test can compare the whole text at
// once.
std::string text_of(const COOFormat& e) {
  std::string out;
  append_sample_text(out, e);
  return out;
}
std::string text_of(const ArrayFormat& e) {
  std::string out;
  append_sample_text(out, e);
  return out;
}

TEST(LegacySolution, DenseToSparse) {
  // Row-major data of shape {2,3} has 1.0, 2.0 and 3.0 at flat positions 1, 3 and 5, which are
  // (0,1), (1,0) and (1,2). Indices are stored as one list per axis, so axis 0 holds {0,1,1} and
  // axis 1 holds {1,0,2}.
  COOFormat c = ArrayFormat{{2, 3}, {0.0, 1.0, 0.0, 2.0, 0.0, 3.0}}.try_to_coo_format();
  EXPECT_EQ(c.non_zero_indices, (std::vector<std::vector<std::uint64_t>>{{0, 1, 1}, {1, 0, 2}}));
  EXPECT_EQ(c.non_zero_values, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(c.shape, (Shape{2, 3}));
  // Both zeros, signed or not, are dropped. NaN compares unequal to zero and is kept as the one
  // nonzero, at index 2.
  COOFormat n = ArrayFormat{{3}, {0.0, -0.0, kNaN}}.try_to_coo_format();
  EXPECT_EQ(n.non_zero_indices, (std::vector<std::vector<std::uint64_t>>{{2}}));
  ASSERT_EQ(n.non_zero_values.size(), 1u);
  EXPECT_TRUE(std::isnan(n.non_zero_values[0]));
  // A value of empty shape has no axes and therefore no index lists, but its single value is still
  // stored.
  COOFormat s = ArrayFormat{{}, {5.0}}.try_to_coo_format();
  EXPECT_TRUE(s.non_zero_indices.empty());
  EXPECT_EQ(s.non_zero_values, std::vector<double>{5.0});
}

TEST(LegacySolution, SparseToDense) {
  struct Row {
    COOFormat entry;
    std::vector<double> data;  // empty: an IndexError
    std::string message;
  };
  // No shape makes a scalar filled by the first value, so {5,6} gives 5, and no values give a zero
  // scalar. A repeated index lets the later value win, and indices beyond the value count are
  // ignored. An index past its axis, too few axis lists for the shape, or fewer indices than
  // values are refused.
  const Row rows[] = {
      {{{{0, 1, 1}, {1, 0, 2}}, {1.0, 2.0, 3.0}, {2, 3}}, {0, 1, 0, 2, 0, 3}, ""},
      {{{}, {5.0, 6.0}, {}}, {5.0}, ""},
      {{{}, {}, {}}, {0.0}, ""},
      {{{{1, 1}}, {1.0, 2.0}, {2}}, {0.0, 2.0}, ""},                       // the later value wins
      {{{{0, 1, 7}}, {1.0}, {2}}, {1.0, 0.0}, ""},                         // surplus indices ignored
      {{{{0}, {5}}, {1.0}, {2, 3}}, {},
       "Failed to get a mutable reference to the array at [0, 5]. This might be caused by the shape mismatch. "
       "shape: [2, 3]"},
      {{{{0}, {1}}, {1.0}, {2, 3, 4}}, {},
       "Failed to get a mutable reference to the array at [0, 1]. This might be caused by the shape mismatch. "
       "shape: [2, 3, 4]"},
      {{{{0}}, {1.0, 2.0}, {3}}, {}, "the axis list 0 holds 1 indices, but there are 2 values"},
  };
  for (const Row& row : rows) {
    tw::Result<ArrayFormat> a = row.entry.try_to_array_format();
    // An empty expected array marks a row that must fail as an IndexError with exactly the listed
    // message.
    if (row.data.empty()) {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.error().cls, tw::ErrorClass::IndexError);
      EXPECT_EQ(a.error().message, row.message);
    } else {
      ASSERT_TRUE(a.ok()) << a.error().message;
      EXPECT_EQ(a->data, row.data);
      EXPECT_EQ(a->shape, row.entry.shape);
    }
  }
  // A shape whose element count cannot be held is refused as memory would be.
  COOFormat huge{{}, {}, {1ull << 40, 1ull << 40}};
  // 2^40 × 2^40 is 2^80 elements, more than a 64-bit count can hold, so the conversion throws
  // std::bad_alloc rather than returning an error Result.
  EXPECT_THROW((void)huge.try_to_array_format(), std::bad_alloc);
}

TEST(LegacySolution, SampleTexts) {
  // COO text writes index lists, values and shape as tuples. A one-element tuple keeps its
  // trailing comma, as ([2],) and (3,) show.
  EXPECT_EQ(text_of(COOFormat{{{0, 1, 1}, {1, 0, 2}}, {1.0, 2.0, 3.0}, {2, 3}}),
            "(([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3))");
  EXPECT_EQ(text_of(COOFormat{{{2}}, {1.0}, {3}}), "(([2],), [1.0], (3,))");
  EXPECT_EQ(text_of(COOFormat{{}, {5.0}, {}}), "((), [5.0], ())");
  // Values in COO text keep their float form, so the small value appears in exponent notation.
  EXPECT_EQ(text_of(COOFormat{{{0}}, {2.5e-5}, {1}}), "(([0],), [2.5e-5], (1,))");
  // Dense text drops the .0 from whole numbers. A scalar prints as a bare number, and a matrix
  // puts each later row on its own line indented by one space.
  EXPECT_EQ(text_of(ArrayFormat{{}, {5.0}}), "5");
  EXPECT_EQ(text_of(ArrayFormat{{2, 3}, {0, 1, 0, 2, 0, 3}}), "[[0, 1, 0],\n [2, 0, 3]]");
  // Blocks along the first of three axes are separated by a blank line.
  EXPECT_EQ(text_of(ArrayFormat{{2, 1, 2}, {1, 2, 3, 4}}), "[[[1, 2]],\n\n [[3, 4]]]");
  // A zero-length axis leaves no values, and the text is just nested empty brackets, one pair per
  // axis.
  EXPECT_EQ(text_of(ArrayFormat{{2, 0, 3}, {}}), "[[[]]]");
  // Negative zero keeps its sign and NaN prints as NaN. 1e-7 is written in positional form, unlike
  // the exponent form used in COO text.
  EXPECT_EQ(text_of(ArrayFormat{{3}, {-0.0, kNaN, 1e-7}}), "[-0, NaN, 0.0000001]");
  std::vector<double> many(1000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  // The 1000 values are cut to the first five, "..", and the last five, while all 499 values below
  // are printed in full.
  EXPECT_EQ(text_of(ArrayFormat{{1000}, many}), "[0, 1, 2, 3, 4, .., 995, 996, 997, 998, 999]");
  std::vector<double> few(499, 1.0);
  std::string whole = text_of(ArrayFormat{{499}, few});
  EXPECT_EQ(whole.find(".."), std::string::npos);
  // Axes beyond the last two are cut at six: three, "..", three.
  std::string cube = text_of(ArrayFormat{{10, 10, 10}, many});
  // The 10×10×10 cube is cut along its first axis, so the ".." entry appears between blocks that
  // are separated by blank lines.
  EXPECT_NE(cube.find("]],\n\n ..,\n\n [["), std::string::npos);
  // Any number of axes of size one is written without recursion.
  Shape deep(200000, 1);
  std::string nested = text_of(ArrayFormat{deep, {1.0}});
  // The 200000 axes of size one hold a single value, written as 200000 opening brackets, the 1,
  // and 200000 closing brackets.
  EXPECT_EQ(nested, std::string(200000, '[') + "1" + std::string(200000, ']'));
}

TEST(LegacySolution, SelectByPositions) {
  // Name x has three scalar samples, 0, 1 and 2. select picks samples by position in the order
  // given, so {2,0} yields 2 then 0.
  SolutionMap s{SolutionMap::Dense{{"x", {ArrayFormat{{}, {0.0}}, ArrayFormat{{}, {1.0}}, ArrayFormat{{}, {2.0}}}}}};
  const std::size_t order[] = {2, 0};
  tw::Result<SolutionMap> picked = s.select(order);
  ASSERT_TRUE(picked.ok());
  const auto& x = std::get<SolutionMap::Dense>(picked->value).at("x");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0].data[0], 2.0);
  EXPECT_EQ(x[1].data[0], 0.0);
  const std::size_t past[] = {0, 3};
  // Position 3 is past the three recorded samples, so the whole selection fails with a message
  // naming the list and the sample.
  tw::Result<SolutionMap> refused = s.select(past);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "the list `solution['x']` holds 3 entries, too few for sample 3");
  // A name without samples was not recorded: it stays, empty.
  SolutionMap unrecorded{SolutionMap::Sparse{{"y", {}}}};
  tw::Result<SolutionMap> kept = unrecorded.select(past);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(std::get<SolutionMap::Sparse>(kept->value).at("y").empty());
}

TEST(LegacySolution, JsonRoundTripAndRefusals) {
  // A record pairs a solution map with per-sample occurrence counts. In the dense JSON form each
  // array is an object holding version v, dim and data.
  PyRecord dense{SolutionMap{SolutionMap::Dense{{"x", {ArrayFormat{{2}, {1.0, 0.0}}}}}}, {1}};
  std::string text;
  dense.append_json(text);
  EXPECT_EQ(text, R"({"solution":{"Dense":{"x":[{"v":1,"dim":[2],"data":[1.0,0.0]}]}},"num_occurrences":[1]})");
  tw::Result<PyRecord> back = tw::json::read_text<PyRecord>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, dense);
  // to_sparse turns each dense array into its COO triple, written as nested arrays. For [1.0, 0.0]
  // this is the index list [[0]], the values [1.0] and the shape [2].
  PyRecord sparse = dense.to_sparse();
  text.clear();
  sparse.append_json(text);
  EXPECT_EQ(text, R"({"solution":{"Sparse":{"x":[[[[0]],[1.0],[2]]]}},"num_occurrences":[1]})");
  back = tw::json::read_text<PyRecord>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sparse);

  struct Row {
    const char* text;
    const char* message;
  };
  // Each refusal message ends with the line and column where reading stopped. In the fifth row the
  // dim product is 2^64; it would wrap to 0 in 64-bit arithmetic, yet it still fails to match the
  // empty data.
  const Row rows[] = {
      {R"({"solution":{"Other":{}},"num_occurrences":[]})",
       "unknown variant `Other`, expected `Sparse` or `Dense` at line 1 column 21"},
      {R"({"solution":{"Dense":{"x":[{"v":2,"dim":[],"data":[1.0]}]}},"num_occurrences":[]})",
       "unknown array version: 2 at line 1 column 56"},
      {R"({"solution":{"Dense":{"x":[{"v":1,"dim":[2],"data":[1.0]}]}},"num_occurrences":[]})",
       "data and dimension must match in size at line 1 column 57"},
      {R"({"solution":{"Dense":{"x":[{"v":1,"dim":[],"data":[1.0],"w":0}]}},"num_occurrences":[]})",
       "unknown field `w`, expected one of `v`, `dim`, `data` at line 1 column 60"},
      {R"({"solution":{"Dense":{"x":[{"v":1,"dim":[4294967296,4294967296],"data":[]}]}},"num_occurrences":[]})",
       "data and dimension must match in size at line 1 column 74"},
      {R"({"solution":{"Sparse":{"x":[[[],[]]]}},"num_occurrences":[]})",
       "invalid length 2, expected struct COOFormat with 3 elements at line 1 column 35"},
      {R"({"solution":{"Sparse":{"x":[[[],[],[],[]]]}},"num_occurrences":[]})",
       "trailing characters at line 1 column 38"},
      {R"({"solution":{"Sparse":{"x":[{"shape":[],"non_zero_values":[]}]}},"num_occurrences":[]})",
       "missing field `non_zero_indices` at line 1 column 61"},
      {R"({"solution":{"Sparse":{"x":[[[],[null],[]]]}},"num_occurrences":[]})",
       "invalid type: null, expected f64 at line 1 column 37"},
      {R"({"solution":{"Sparse":{}}})", "missing field `num_occurrences` at line 1 column 26"},
      {R"({"solution":{"Sparse":{}},"solution":{"Sparse":{}},"num_occurrences":[]})",
       "duplicate field `solution` at line 1 column 37"},
  };
  for (const Row& row : rows) {
    tw::Result<PyRecord> r = tw::json::read_text<PyRecord>(row.text);
    ASSERT_FALSE(r.ok()) << row.text;
    EXPECT_EQ(r.error().message, row.message) << row.text;
  }
  // A dense entry may repeat a key (the last counts) and come as an array.
  tw::Result<PyRecord> r = tw::json::read_text<PyRecord>(
      R"([{"Dense":{"x":[{"v":1,"dim":[3],"dim":[1],"data":[2.0]},[1,[],[4.5]]]}},[1,2]])");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& x = std::get<SolutionMap::Dense>(r->solution.value).at("x");
  // x[0] took its last dim, [1], which matches its single value. x[1] came as the positional
  // triple of version, dim and data, giving a scalar 4.5.
  EXPECT_EQ(x[0], (ArrayFormat{{1}, {2.0}}));
  EXPECT_EQ(x[1], (ArrayFormat{{}, {4.5}}));
}

// Builds an evaluation where constraint_violations, the only field these rows vary, is set.
PyEvaluation with_violations(NamedFloats violations) {
  PyEvaluation e;
  e.constraint_violations = std::move(violations);
  return e;
}

TEST(LegacyEvaluation, FeasiblePositions) {
  struct Row {
    NamedFloats violations;
    double rtol;
    std::vector<std::size_t> positions;
    const char* message;  // null: succeeds
  };
  // Violations combine per position across constraints, so in the second row a's 1.0 and b's -1.0
  // cancel and both samples pass. Lists of unequal length are refused, and the order decides the
  // message: a longer first list gives OutOfBounds, a shorter one IncompatibleShape.
  const Row rows[] = {
      {{{"c", {0.0, 1e-9, kNaN, 1.0}}}, 1e-5, {0, 1}, nullptr},
      {{{"a", {1.0, -1.0}}, {"b", {-1.0, 1.0}}}, 1e-5, {0, 1}, nullptr},
      {{{"c", {}}}, 1e-5, {}, nullptr},
      {{{"c", {kInf}}}, 1e-5, {0}, nullptr},
      {{{"c", {kInf}}}, 0.0, {}, nullptr},
      {{}, 1e-5, {}, "constraint violation is empty"},
      {{{"a", {0, 0, 0}}, {"b", {0, 0}}}, 1e-5, {}, "ShapeError/OutOfBounds: out of bounds indexing"},
      {{{"a", {0, 0}}, {"b", {0, 0, 0}}}, 1e-5, {}, "ShapeError/IncompatibleShape: incompatible shapes"},
      // Totals that fit rows × columns do not make unequal lists a matrix.
      {{{"a", {0, 0}}, {"b", {0, 0, 0}}, {"c", {0}}}, 1e-5, {}, "ShapeError/IncompatibleShape: incompatible shapes"},
  };
  for (const Row& row : rows) {
    // rtol varies per row while the absolute tolerance stays at 1e-8.
    tw::Result<std::vector<std::size_t>> p = with_violations(row.violations).feasible_positions(row.rtol, 1e-8);
    if (row.message == nullptr) {
      ASSERT_TRUE(p.ok()) << p.error().message;
      EXPECT_EQ(*p, row.positions);
    } else {
      ASSERT_FALSE(p.ok());
      // Every refusal here is a ValueError carrying the listed text.
      EXPECT_EQ(p.error().cls, tw::ErrorClass::ValueError);
      EXPECT_EQ(p.error().message, row.message);
    }
  }
}

}  // namespace
