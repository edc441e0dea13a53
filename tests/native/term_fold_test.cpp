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

// Numbers that probe pruning, signed zeros and NaN.
double special(std::mt19937_64& rng) {
  const double values[] = {0.0, -0.0, 1e-17, -1e-17, 2.220446049250313e-16, 2.2204460492503136e-16, 1.0, -1.0,
                           2.5, NAN, 3e-16};
  return values[rng() % std::size(values)];
}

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
      q.rows.push_back(r);
      q.columns.push_back(c);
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
      p.times_variable(rng() % 3);
      --left;
    } else {
      p.times_number(special(rng));
    }
  }
  while (left-- > 0) p.times_variable(rng() % 3);
  return p;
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

TEST(TermFold, MatchesTheGeneralProductAndFold) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const int variables = static_cast<int>(rng() % 3);
    const qeld::v1::Form form = variables == 0   ? qeld::v1::Form::Constant
                                : variables == 1 ? qeld::v1::Form::Linear
                                                 : qeld::v1::Form::Quadratic;
    qeld::v1::FunctionSum general(Function::constant(0.0));
    tw::TermFold fold(form);
    std::size_t n = rng() % 6;
    for (std::size_t k = 0; k < n; ++k) {
      // The same random factors through SimpleProduct and through mul().
      std::uint64_t seed = rng();
      std::mt19937_64 a(seed), b(seed);
      tw::SimpleProduct p = random_product(a, variables);
      Function f = Function::constant(1.0);
      int left = variables;
      for (int step = 0; step < 4; ++step) {
        if (left > 0 && b() % 2 == 0) {
          f = *qeld::v1::mul(std::move(f), Function::linear(qeld::v1::Linear::single_term(b() % 3, 1.0)));
          --left;
        } else {
          f = *qeld::v1::mul(std::move(f), Function::constant(special(b)));
        }
      }
      while (left-- > 0) f = *qeld::v1::mul(std::move(f), Function::linear(qeld::v1::Linear::single_term(b() % 3, 1.0)));
      ASSERT_TRUE(general.add(std::move(f)).ok());
      fold.add(p);
    }
    EXPECT_EQ(qeld::v1::encode(std::move(fold).finish()), qeld::v1::encode(std::move(general).finish()))
        << "trial " << trial;
  }
}

}  // namespace
