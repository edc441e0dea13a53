/*
 * Tests arithmetic on qeld Function values: add() and mul() across constant, linear, quadratic and
 * polynomial forms, the pruning of tiny coefficients after addition, conversions between forms,
 * SortedIds ordering, and errors for unset or ragged operands. The helpers lin, x, k, quad and
 * poly build operands. sum and product unwrap add and mul results; on error they record a failure
 * and continue with an unset Function. The final test folds random additions through FunctionSum
 * and requires the same structure and bit patterns as repeated add() calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "qeld/v1/function.hpp"
#include "qeld/v1/function_sum.hpp"

namespace {

using namespace qeld::v1;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Function lin(std::vector<Term> terms, double constant = 0.0) { return Function::linear(Linear{std::move(terms), constant}); }
Function x(std::uint64_t id) { return Function::linear(Linear::single_term(id, 1.0)); }
Function k(double c) { return Function::constant(c); }
// rows, columns and values are parallel lists, one entry per position. The linear part defaults to
// absent, which the tables treat differently from a present empty part.
Function quad(std::vector<std::uint64_t> rows, std::vector<std::uint64_t> columns, std::vector<double> values,
              std::optional<Linear> linear = std::nullopt) {
  return Function::quadratic(Quadratic{std::move(rows), std::move(columns), std::move(values), std::move(linear)});
}
Function poly(std::vector<Monomial> terms) { return Function::polynomial(Polynomial{std::move(terms)}); }

Function sum(Function a, Function b) {
  auto r = add(std::move(a), std::move(b));
  // The ternary keeps error() from being read on a successful result.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Function{};
}
Function product(Function a, Function b) {
  auto r = mul(std::move(a), std::move(b));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Function{};
}

// Equality that tells NaN payloads and the sign of zero apart, as the bytes do.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Results are compared with Function equality, so the order of terms and whether a quadratic's
// linear part is present both matter, not just the value represented.
TEST(QeldFunction, AdditionTable) {
  struct Case {
    const char* what;
    Function a, b, want;
  };
  // In the quadratic-addition case, (1,1) keeps its 1e-20 because only the left holds it, (2,2)
  // sums 1.0 and -1.0 to zero and is dropped, and (3,3) loses the right's 1e-20. In polynomial
  // plus linear, x1 and -x1 cancel, leaving 2 + x1 x1 with the constant monomial listed first.
  const Case cases[] = {
      {"constants", k(1.5), k(2.0), k(3.5)},
      {"cancelling linear terms stay linear", x(1), lin({{1, -1.0}}), lin({})},
      {"linear terms merge in id order", lin({{3, 1.0}, {5, 2.0}}, 1.0), lin({{1, 1.0}, {3, 1.0}}, 2.0),
       lin({{1, 1.0}, {3, 2.0}, {5, 2.0}}, 3.0)},
      {"constant into linear does not prune", lin({{1, 1e-20}}), k(1.0), lin({{1, 1e-20}}, 1.0)},
      {"linear addition prunes the left operand", lin({{1, 1e-20}}), x(2), lin({{2, 1.0}})},
      {"linear addition prunes the right operand", x(2), lin({{1, 1e-20}}), lin({{2, 1.0}})},
      {"constant 0.0 gives a quadratic a linear part", quad({1}, {2}, {1.0}), k(0.0),
       quad({1}, {2}, {1.0}, Linear{{}, 0.0})},
      {"constant into an existing part", quad({1}, {2}, {1.0}, Linear{{}, 1.0}), k(2.0),
       quad({1}, {2}, {1.0}, Linear{{}, 3.0})},
      {"linear becomes the missing part unpruned", quad({1}, {2}, {1.0}), lin({{4, 1e-20}}),
       quad({1}, {2}, {1.0}, Linear{{{4, 1e-20}}, 0.0})},
      {"linear merges into the part", lin({{4, 1.0}}), quad({1}, {2}, {1.0}, Linear{{{3, 1e-20}}, 1.0}),
       quad({1}, {2}, {1.0}, Linear{{{4, 1.0}}, 1.0})},
      {"quadratic addition prunes what the right touches",
       quad({1, 2}, {1, 2}, {1e-20, 1.0}), quad({2, 3}, {2, 3}, {-1.0, 1e-20}),
       quad({1}, {1}, {1e-20})},
      {"quadratic parts that cancel are dropped", quad({}, {}, {}, Linear{{{1, 1.0}}, 0.0}),
       quad({}, {}, {}, Linear{{{1, -1.0}}, 0.0}), quad({}, {}, {})},
      {"quadratic part with a constant is kept", quad({}, {}, {}, Linear{{}, 1.0}),
       quad({}, {}, {}, Linear{{}, -2.0}), quad({}, {}, {}, Linear{{}, -1.0})},
      {"one part is kept unpruned", quad({}, {}, {}), quad({}, {}, {}, Linear{{{1, 1e-20}}, 0.0}),
       quad({}, {}, {}, Linear{{{1, 1e-20}}, 0.0})},
      {"quadratic entries are normalised and sorted", quad({2}, {1}, {1.0}), quad({1}, {1}, {2.0}),
       quad({1, 1}, {1, 2}, {2.0, 1.0})},
      {"constant into polynomial re-orders", poly({{{1}, 1.0}, {{}, 3.0}}), k(0.0), poly({{{}, 3.0}, {{1}, 1.0}})},
      {"polynomial plus linear, polynomial first", lin({{1, 1.0}}, 2.0), poly({{{1, 1}, 1.0}, {{1}, -1.0}}),
       poly({{{}, 2.0}, {{1, 1}, 1.0}})},
      {"polynomial addition prunes both", poly({{{2}, 1e-20}}), poly({{{1}, 1.0}}), poly({{{1}, 1.0}})},
  };
  for (const Case& c : cases) EXPECT_EQ(sum(c.a, c.b), c.want) << c.what;
}

TEST(QeldFunction, PruningBoundary) {
  // eps is the double machine epsilon, 2 to the power -52, and above is the next double after it.
  // The test shows that magnitudes up to eps are pruned and anything larger is kept.
  const double eps = 2.220446049250313e-16;
  const double above = 2.2204460492503136e-16;
  EXPECT_EQ(sum(lin({{1, eps}}), lin({})), lin({}));
  EXPECT_EQ(sum(lin({{1, -eps}}), lin({})), lin({}));
  EXPECT_EQ(sum(lin({{1, above}}), lin({})), lin({{1, above}}));
  // NaN fails every comparison, so it is never pruned and the term survives.
  Function nan = sum(lin({{1, kNaN}}), lin({}));
  ASSERT_EQ(nan.as_linear().terms.size(), 1u);
  EXPECT_TRUE(std::isnan(nan.as_linear().terms[0].coefficient));
  // Pruning happens after every addition: the first 2e-16 is gone before the
  // second arrives, so the pair does not add up to a kept 4e-16.
  EXPECT_EQ(sum(lin({{1, 2e-16}}), lin({{1, 2e-16}})), lin({}));
  // The constant is never pruned.
  EXPECT_EQ(sum(lin({}, 1e-20), lin({})), lin({}, 1e-20));
}

// In the case "linear product with constants", (2 x1 + 3)(5 x2) gives 10 x1 x2 plus 15 x2 with
// constant 0. Each linear-by-linear case here yields a present linear part, even an empty one,
// while scaling by a nonzero constant leaves an absent part absent.
TEST(QeldFunction, MultiplicationTable) {
  struct Case {
    const char* what;
    Function a, b, want;
  };
  // In "quadratic times linear", 2 x1 x2 (x3 + 1) becomes 2 x1 x2 x3 + 2 x1 x2, with the longer
  // monomial first. In "linear times quadratic", (x1 - 1)(x1 + 1) loses its x1 terms to
  // cancellation.
  const Case cases[] = {
      {"constants", k(1.5), k(2.0), k(3.0)},
      {"two constant linears give a quadratic", lin({}, 2.0), lin({}, 3.0), quad({}, {}, {}, Linear{{}, 6.0})},
      {"x2 x1 is row 1 column 2", x(2), x(1), quad({1}, {2}, {1.0}, Linear{})},
      {"x1 x1 is row 1 column 1", x(1), x(1), quad({1}, {1}, {1.0}, Linear{})},
      {"linear product with constants", lin({{1, 2.0}}, 3.0), lin({{2, 5.0}}, 0.0),
       quad({1}, {2}, {10.0}, Linear{{{2, 15.0}}, 0.0})},
      {"scaling a linear function by zero empties it", lin({{1, 2.0}}, 3.0), k(0.0), lin({})},
      {"scaling a quadratic by zero keeps an empty part", k(0.0), quad({1}, {2}, {1.0}),
       quad({}, {}, {}, Linear{})},
      {"scaling a polynomial by zero empties it", poly({{{1, 2, 3}, 1.0}}), k(-0.0), poly({})},
      {"scaling keeps order and tiny values", poly({{{}, 1e-20}, {{1}, 2.0}}), k(2.0),
       poly({{{}, 2e-20}, {{1}, 4.0}})},
      {"scaling leaves an absent part absent", quad({1}, {2}, {1.0}), k(3.0), quad({1}, {2}, {3.0})},
      {"x3 times x1 x2", x(3), poly({{{2, 1}, 1.0}}), poly({{{1, 2, 3}, 1.0}})},
      {"quadratic times linear", quad({1}, {2}, {2.0}), lin({{3, 1.0}}, 1.0),
       poly({{{1, 2, 3}, 2.0}, {{1, 2}, 2.0}})},
      {"linear times quadratic, constants and cancellation", lin({{1, 1.0}}, -1.0),
       quad({}, {}, {}, Linear{{{1, 1.0}}, 1.0}), poly({{{1, 1}, 1.0}, {{}, -1.0}})},
  };
  for (const Case& c : cases) EXPECT_EQ(product(c.a, c.b), c.want) << c.what;
  // Multiplying x1 squared by x1 leaves quadratic form and gives a polynomial.
  EXPECT_EQ(product(product(x(1), x(1)), x(1)), poly({{{1, 1, 1}, 1.0}}));
}

TEST(QeldFunction, ScalingByNaNScales) {
  // A NaN factor is not treated like zero: the term is kept, and both its coefficient and the
  // constant become NaN.
  Function f = product(lin({{1, 2.0}}, 1.0), k(kNaN));
  ASSERT_EQ(f.form(), Form::Linear);
  EXPECT_TRUE(std::isnan(f.as_linear().terms.at(0).coefficient));
  EXPECT_TRUE(std::isnan(f.as_linear().constant));
}

TEST(QeldFunction, ConversionsToPolynomial) {
  // The 1e-20 term is dropped and the constant goes last. The next line shows that a zero constant
  // produces no monomial.
  EXPECT_EQ(polynomial_from_linear(Linear{{{2, 1.0}, {1, 1e-20}}, 3.0}), (Polynomial{{{{2}, 1.0}, {{}, 3.0}}}));
  EXPECT_EQ(polynomial_from_linear(Linear{{{1, 1.0}}, 0.0}), (Polynomial{{{{1}, 1.0}}}));
  auto p = polynomial_from_quadratic(Quadratic{{2}, {1}, {1.0}, Linear{{{1, 1.0}}, 0.0}});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (Polynomial{{{{1, 2}, 1.0}, {{1}, 1.0}}}));
  // Pairs with equal ids merge, so {1} gets 1 - 1 + 2 = 2. The result is ordered by
  // sorted_ids_before: {1,2}, then {1}, then {}.
  EXPECT_EQ(polynomial_from_pairs({{{1}, 1.0}, {{1, 2}, 1.0}, {{1}, -1.0}, {{}, 1.0}, {{1}, 2.0}}),
            (Polynomial{{{{1, 2}, 1.0}, {{1}, 2.0}, {{}, 1.0}}}));
  // (2,1) is normalised to (1,2) and merged, with 1.0 + 1e-20 rounding back to 1.0. The explicit
  // 0.0 entry at (0,5) is kept and sorted first, and no linear part is created.
  EXPECT_EQ(quadratic_from_pairs({{{2, 1}, 1.0}, {{1, 2}, 1e-20}, {{0, 5}, 0.0}}),
            (Quadratic{{0, 1}, {5, 2}, {0.0, 1.0}, std::nullopt}));
}

TEST(QeldFunction, ExpansionListsEntriesThenPart) {
  // Entry (3,2) is listed with its ids sorted as {2,3}, then the part's term, then the part's
  // constant even though it is 0.0.
  auto items = expand_quadratic(Quadratic{{3}, {2}, {1.0}, Linear{{{4, 2.0}}, 0.0}});
  ASSERT_TRUE(items.ok());
  std::vector<std::pair<SortedIds, double>> want = {{{2, 3}, 1.0}, {{4}, 2.0}, {{}, 0.0}};
  EXPECT_EQ(*items, want);
}

TEST(QeldFunction, SortedIdsOrder) {
  // A longer list sharing a prefix comes first and the empty list comes last, which is why the
  // constant monomial ends polynomial_from_pairs results.
  EXPECT_TRUE(sorted_ids_before({1, 2}, {1}));
  EXPECT_TRUE(sorted_ids_before({1}, {2}));
  EXPECT_TRUE(sorted_ids_before({5}, {}));
  EXPECT_FALSE(sorted_ids_before({1}, {1}));
  // Ids compare as unsigned.
  EXPECT_TRUE(sorted_ids_before({1}, {~0ull}));
}

TEST(QeldFunction, RefusesUnsetAndRaggedOperands) {
  // op points first to add and then to mul. Each must refuse an unset operand on either side, and
  // the message is checked for the left one.
  for (auto op : {&add, &mul}) {
    auto r = op(Function{}, k(1.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Empty Function");
    EXPECT_FALSE(op(x(1), Function{}).ok());
  }
  // Quadratics whose rows, columns and values differ in length are refused by both add and mul.
  EXPECT_FALSE(add(quad({1}, {}, {1.0}), quad({}, {}, {})).ok());
  EXPECT_FALSE(mul(quad({1}, {1}, {}), x(1)).ok());
}

TEST(QeldFunction, NaNTravelsThroughProducts) {
  // A NaN coefficient carries into the product's single quadratic entry and is not pruned away.
  Function f = product(lin({{1, kNaN}}), x(2));
  ASSERT_EQ(f.as_quadratic().values.size(), 1u);
  EXPECT_TRUE(std::isnan(f.as_quadratic().values[0]));
}

// A random fold of additions through FunctionSum gives the bits that add()
// gives step by step, whatever the mix of forms.
Function random_function(std::mt19937_64& rng) {
  // Draws one of twelve form codes using ids 0 to 5. Codes 0 and 1 give a constant; 2 gives a
  // single term; 3 to 5 give a linear sum passed through sum(); 6 to 8 give a quadratic from a
  // product, a scaled product or a direct entry; 9 gives a polynomial; 10 and 11 give operands
  // outside canonical order.
  std::uniform_int_distribution<int> form(0, 11), id(0, 5), count(0, 3);
  // Values straddle the pruning threshold, with 2e-16 below it and 3e-16 above, and include signed
  // zeros and NaN.
  const double values[] = {1.0, -1.0, 2.5, 1e-20, -1e-20, 2e-16, 3e-16, -2e-16, 1e-15, 0.0, -0.0, kNaN};
  std::uniform_int_distribution<int> pick(0, 11);
  auto v = [&] { return values[pick(rng)]; };
  auto ids = [&](int n) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint64_t>(id(rng)));
    return out;
  };
  int f = form(rng);
  if (f < 2) return k(v());
  if (f < 6) {
    if (f == 2) return Function::linear(Linear::single_term(id(rng), v()));
    std::vector<Term> terms;
    for (std::uint64_t i : ids(count(rng))) terms.push_back(Term{i, v()});
    // Routing through sum() gives the operand the sorted, pruned layout that add() produces.
    return sum(Function::linear(Linear{{}, v()}), lin(terms));
  }
  if (f < 9) {
    int n = count(rng);
    Function q = product(lin({{static_cast<std::uint64_t>(id(rng)), v()}}, v()), lin({{static_cast<std::uint64_t>(id(rng)), v()}}, v()));
    if (n == 0) return product(k(v()), std::move(q));
    // Column 5 is the largest id drawn, so the row never exceeds the column.
    if (n == 1) return quad({static_cast<std::uint64_t>(id(rng))}, {5}, {v()});
    return q;
  }
  // Operands outside canonical order: unsorted ids, a row above its column.
  if (f == 10) return lin({{static_cast<std::uint64_t>(id(rng)), v()}, {static_cast<std::uint64_t>(id(rng)), v()}}, v());
  if (f == 11) return quad({5}, {static_cast<std::uint64_t>(id(rng))}, {v()});
  std::vector<Monomial> terms;
  for (int i = count(rng); i > 0; --i) terms.push_back(Monomial{ids(count(rng)), v()});
  // Adding constant 0.0 puts the random polynomial into the order add() produces.
  return sum(k(0.0), poly(terms));
}

TEST(QeldFunctionSum, MatchesAdditionStepByStep) {
  // Seed 7 and 20000 rounds of up to seven additions each keep the run reproducible.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20000; ++round) {
    Function start = random_function(rng);
    // acc and want start from the same function and take the same terms in the same order;
    // finish() then consumes acc.
    FunctionSum acc(start);
    Function want = start;
    int steps = static_cast<int>(rng() % 8);
    for (int s = 0; s < steps; ++s) {
      Function term = random_function(rng);
      ASSERT_TRUE(acc.add(term).ok());
      want = sum(std::move(want), std::move(term));
    }
    Function got = std::move(acc).finish();
    // Compare through the bits of every number, NaN included.
    ASSERT_EQ(got.form(), want.form()) << "round " << round;
    // Flattens a Function into exact keys (ids, monomial lengths and a flag for the linear part)
    // and into values, so structure is compared with == and values by their bits.
    auto numbers = [](const Function& f) {
      std::vector<double> out;
      std::vector<std::uint64_t> keys;
      switch (f.form()) {
        case Form::Constant: out.push_back(f.as_constant()); break;
        case Form::Linear:
          for (const Term& t : f.as_linear().terms) keys.push_back(t.id), out.push_back(t.coefficient);
          out.push_back(f.as_linear().constant);
          break;
        case Form::Quadratic: {
          const Quadratic& q = f.as_quadratic();
          keys = q.rows;
          keys.insert(keys.end(), q.columns.begin(), q.columns.end());
          out = q.values;
          // The flag tells an absent linear part apart from a present empty one.
          keys.push_back(q.linear ? 1 : 0);
          if (q.linear) {
            for (const Term& t : q.linear->terms) keys.push_back(t.id), out.push_back(t.coefficient);
            out.push_back(q.linear->constant);
          }
          break;
        }
        case Form::Polynomial:
          for (const Monomial& m : f.as_polynomial().terms) {
            // Prefixing each monomial with its length keeps {1,2},{3} distinct from {1},{2,3}.
            keys.push_back(m.ids.size());
            keys.insert(keys.end(), m.ids.begin(), m.ids.end());
            out.push_back(m.coefficient);
          }
          break;
        case Form::Unset: break;
      }
      return std::make_pair(keys, out);
    };
    auto [gk, gv] = numbers(got);
    auto [wk, wv] = numbers(want);
    ASSERT_EQ(gk, wk) << "round " << round;
    ASSERT_EQ(gv.size(), wv.size()) << "round " << round;
    for (std::size_t i = 0; i < gv.size(); ++i) {
      // Any two NaNs pass, whatever their payloads; every other value, including the sign of zero,
      // must match bit for bit.
      ASSERT_TRUE(same_bits(gv[i], wv[i]) || (std::isnan(gv[i]) && std::isnan(wv[i])))
          << "round " << round << " value " << i << ": " << gv[i] << " vs " << wv[i];
    }
  }
}

}  // namespace
