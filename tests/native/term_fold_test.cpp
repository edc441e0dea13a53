#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "interpreter/term_fold.hpp"
#include "qeld/v1/encode.hpp"
#include "qeld/v1/function.hpp"
#include "qeld/v1/function_sum.hpp"

namespace {

using qeld::v1::Function;

// Numbers that probe pruning, cancelling, signed zeros, infinities and NaN.
// The NaN is the one 0.0 * inf makes here: with two NaNs about, which one a
// sum of both keeps is up to the compiler, not to the order of addition.
double special(std::mt19937_64& rng) {
  const double values[] = {0.0,  -0.0, 1e-17, -1e-17, 2.220446049250313e-16, 2.2204460492503136e-16, 1.0,     -1.0,
                           2.5,  -2.5, -NAN,  3e-16,  INFINITY,              -INFINITY,              1e-300, -1e-300};
  return values[rng() % std::size(values)];
}

// The ids the random functions draw from, ascending: small ones, and ones
// so far apart that an id pair does not fit in a machine word.
const std::uint64_t kNearIds[] = {0, 1, 2};
const std::uint64_t kFarIds[] = {7, std::uint64_t{1} << 62, UINT64_MAX - 3};
const std::uint64_t* ids = kNearIds;

qeld::v1::Linear random_linear(std::mt19937_64& rng, std::size_t max_terms) {
  qeld::v1::Linear l;
  std::size_t n = rng() % (max_terms + 1);
  std::uint64_t id = 0;
  for (std::size_t k = 0; k < n; ++k) {
    id += 1 + rng() % 2;
    l.terms.push_back({id, special(rng)});
  }
  l.constant = special(rng);
  return l;
}

// A canonical quadratic over a few ids, so that keys meet again.
Function random_quadratic(std::mt19937_64& rng) {
  qeld::v1::Quadratic q;
  for (std::uint64_t r = 0; r < 3; ++r) {
    for (std::uint64_t c = r; c < 3; ++c) {
      if (rng() % 2 == 0) continue;
      q.rows.push_back(ids[r]);
      q.columns.push_back(ids[c]);
      q.values.push_back(special(rng));
    }
  }
  if (rng() % 3 != 0) q.linear = random_linear(rng, 3);
  return Function::quadratic(std::move(q));
}

// Products of at most two variables, the way the evaluator forms them.
tw::SimpleProduct random_product(std::mt19937_64& rng, int variables) {
  tw::SimpleProduct p;
  int left = variables;
  for (int step = 0; step < 4; ++step) {
    if (left > 0 && rng() % 2 == 0) {
      p.times_variable(ids[rng() % 3]);
      --left;
    } else {
      p.times_number(special(rng));
    }
  }
  while (left-- > 0) p.times_variable(ids[rng() % 3]);
  return p;
}

// The same random factors as random_product, multiplied as functions.
Function random_product_function(std::mt19937_64& rng, int variables) {
  auto variable = [&] { return Function::linear(qeld::v1::Linear::single_term(ids[rng() % 3], 1.0)); };
  Function f = Function::constant(1.0);
  int left = variables;
  for (int step = 0; step < 4; ++step) {
    if (left > 0 && rng() % 2 == 0) {
      f = *qeld::v1::mul(std::move(f), variable());
      --left;
    } else {
      f = *qeld::v1::mul(std::move(f), Function::constant(special(rng)));
    }
  }
  while (left-- > 0) f = *qeld::v1::mul(std::move(f), variable());
  return f;
}

// One level of a random nest of sums: products, quadratic functions and
// constants taken by `fold`, and inner levels made for it, which it takes
// unfinished, or finished, or which are dropped untaken. Returns what
// adding the same operands one by one gives.
Function fold_random_level(std::mt19937_64& rng, int depth, tw::QuadraticFold& fold) {
  qeld::v1::FunctionSum general(Function::constant(0.0));
  for (std::size_t k = rng() % 6; k > 0; --k) {
    const auto choice = depth < 4 ? rng() % 6 : rng() % 2;
    if (choice == 0) {
      const std::uint64_t seed = rng();
      std::mt19937_64 a(seed), b(seed);
      fold.take(random_product(a, 2));
      EXPECT_TRUE(general.add(random_product_function(b, 2)).ok());
    } else if (choice == 1) {
      Function term = rng() % 4 == 0 ? Function::constant(special(rng)) : random_quadratic(rng);
      Function copy = term;
      EXPECT_TRUE(fold.take(term));
      EXPECT_TRUE(general.add(std::move(copy)).ok());
    } else if (choice <= 3) {
      tw::QuadraticFold inner(fold);
      EXPECT_TRUE(general.add(fold_random_level(rng, depth + 1, inner)).ok());
      fold.take(std::move(inner));
    } else if (choice == 4) {
      // An inner sum that goes on with the general addition.
      tw::QuadraticFold inner(fold);
      Function expected = fold_random_level(rng, depth + 1, inner);
      Function finished = std::move(inner).finish();
      EXPECT_EQ(qeld::v1::encode(finished), qeld::v1::encode(expected));
      EXPECT_TRUE(fold.take(finished));
      EXPECT_TRUE(general.add(std::move(expected)).ok());
    } else {
      // An inner sum given up half way: it leaves nothing behind.
      tw::QuadraticFold inner(fold);
      fold_random_level(rng, depth + 1, inner);
    }
  }
  return std::move(general).finish();
}


TEST(QuadraticFold, MatchesTheGeneralFoldOfSumsOfSums) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    qeld::v1::FunctionSum general(Function::constant(0.0));
    tw::QuadraticFold fold;
    std::size_t n = rng() % 6;
    for (std::size_t k = 0; k < n; ++k) {
      Function term = rng() % 4 == 0 ? Function::constant(special(rng)) : random_quadratic(rng);
      Function copy = term;
      ASSERT_TRUE(general.add(std::move(copy)).ok());
      ASSERT_TRUE(fold.take(term));
    }
    EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(std::move(general).finish()))
        << "trial " << trial;
  }
}

// A sum of sums whose inner sums are handed over unfinished: each inner
// fold, of quadratic functions, constants or products of two variables,
// must count as the function its finish() gives.
TEST(QuadraticFold, TakesInnerFoldsAsTheirResults) {
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 3000; ++trial) {
    qeld::v1::FunctionSum general(Function::constant(0.0));
    tw::QuadraticFold fold;
    std::size_t n = rng() % 6;
    for (std::size_t k = 0; k < n; ++k) {
      tw::QuadraticFold inner;
      tw::QuadraticFold copy;
      std::size_t m = rng() % 5;
      for (std::size_t l = 0; l < m; ++l) {
        const auto choice = rng() % 3;
        if (choice == 0) {
          tw::SimpleProduct p = random_product(rng, 2);
          inner.take(p);
          copy.take(p);
        } else if (choice == 1) {
          // Three levels: a fold of products handed to the inner fold.
          tw::QuadraticFold innermost;
          tw::QuadraticFold innermost_copy;
          for (std::size_t t = rng() % 4; t > 0; --t) {
            tw::SimpleProduct p = random_product(rng, 2);
            innermost.take(p);
            innermost_copy.take(p);
          }
          Function finished = std::move(innermost_copy).finish();
          inner.take(std::move(innermost));
          ASSERT_TRUE(copy.take(finished));
        } else {
          Function term = rng() % 4 == 0 ? Function::constant(special(rng)) : random_quadratic(rng);
          Function again = term;
          ASSERT_TRUE(inner.take(term));
          ASSERT_TRUE(copy.take(again));
        }
      }
      ASSERT_TRUE(general.add(std::move(copy).finish()).ok());
      fold.take(std::move(inner));
    }
    EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(std::move(general).finish()))
        << "trial " << trial;
  }
}

// Nests of sums merged once by the outermost fold, with ids that sort as
// packed numbers and ids that do not.
TEST(QuadraticFold, MergesNestsAsAddingFinishedSumsDoes) {
  for (const std::uint64_t* table : {kNearIds, kFarIds}) {
    ids = table;
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 3000; ++trial) {
      tw::QuadraticFold fold;
      Function expected = fold_random_level(rng, 0, fold);
      EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(expected)) << "trial " << trial;
    }
  }
  ids = kNearIds;
}

// Enough records for the radix sort, some keys met once, some often, in a
// nest of three levels; the keys met often crowd one bucket of the highest
// digit, which is sorted by one digit more or by two.
TEST(QuadraticFold, MergesLargeNests) {
  for (const std::uint64_t far : {5000, 1000}) {
    std::mt19937_64 rng(29);
    tw::QuadraticFold fold;
    qeld::v1::FunctionSum general(Function::constant(0.0));
    for (int i = 0; i < 20; ++i) {
      tw::QuadraticFold middle(fold);
      qeld::v1::FunctionSum middle_general(Function::constant(0.0));
      for (int j = 0; j < 20; ++j) {
        tw::QuadraticFold inner(middle);
        qeld::v1::FunctionSum inner_general(Function::constant(0.0));
        for (int t = 0; t < 20; ++t) {
          const std::uint64_t spread = rng() % 2 == 0 ? 4 : far;
          tw::SimpleProduct p;
          p.times_number(rng() % 3 == 0 ? special(rng) : static_cast<double>(rng() % 7) - 3.0);
          p.times_variable(rng() % spread);
          p.times_variable(rng() % spread);
          // The function the product stands for.
          qeld::v1::Quadratic q;
          if (p.has_entry) {
            q.rows.push_back(p.row);
            q.columns.push_back(p.column);
            q.values.push_back(p.value);
          }
          q.linear = qeld::v1::Linear{};
          q.linear->constant = p.constant;
          if (p.has_term) q.linear->terms.push_back({p.term_id, p.term_coefficient});
          inner.take(p);
          ASSERT_TRUE(inner_general.add(Function::quadratic(std::move(q))).ok());
        }
        middle.take(std::move(inner));
        ASSERT_TRUE(middle_general.add(std::move(inner_general).finish()).ok());
      }
      fold.take(std::move(middle));
      ASSERT_TRUE(general.add(std::move(middle_general).finish()).ok());
    }
    EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(std::move(general).finish())) << far;
  }
}

TEST(TermFold, MatchesTheGeneralProductAndFold) {
  std::mt19937_64 rng(5);
  // Shared by every other fold, as the evaluator shares it.
  tw::TermFold::Buffers buffers;
  // Far ids do not fit beside their places in one word.
  for (const std::uint64_t* table : {kNearIds, kFarIds}) {
    ids = table;
    for (int trial = 0; trial < 3000; ++trial) {
      const int variables = static_cast<int>(rng() % 3);
      const qeld::v1::Form form = variables == 0   ? qeld::v1::Form::Constant
                                  : variables == 1 ? qeld::v1::Form::Linear
                                                   : qeld::v1::Form::Quadratic;
      qeld::v1::FunctionSum general(Function::constant(0.0));
      tw::TermFold fold(form, nullptr, trial % 2 == 0 ? &buffers : nullptr);
      // Now and then more terms than a short sort takes.
      std::size_t n = rng() % (trial % 10 == 0 ? 80 : 6);
      for (std::size_t k = 0; k < n; ++k) {
        // The same random factors through SimpleProduct and through mul().
        std::uint64_t seed = rng();
        std::mt19937_64 a(seed), b(seed);
        fold.add(random_product(a, variables));
        ASSERT_TRUE(general.add(random_product_function(b, variables)).ok());
      }
      EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(std::move(general).finish()))
          << "trial " << trial;
    }
  }
  ids = kNearIds;
}

}  // namespace
