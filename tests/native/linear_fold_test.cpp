#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "interpreter/linear_fold.hpp"
#include "qeld/v1/encode.hpp"
#include "qeld/v1/function.hpp"

namespace {

using qeld::v1::Function;
using qeld::v1::Linear;

// Coefficients near the pruning bound, signed zeros, NaN and infinity.
constexpr double kCoefficients[] = {0.0,  -0.0, 1e-17, -1e-17, 2.220446049250313e-16, -2.220446049250313e-16,
                                    3e-16, 1.0,  -1.0,  0.5,    NAN,                   INFINITY};

double pick(std::mt19937_64& rng) { return kCoefficients[rng() % std::size(kCoefficients)]; }

// The operands an addition meets: constants, single terms as products
// give them, linear functions of several terms over a few ids (also
// unsorted and repeated, which a taken-over operand keeps as it is), and
// linear functions without terms.
Function operand(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return Function::constant(pick(rng));
    case 1: return Function::linear(Linear{{{rng() % 4, pick(rng)}}, rng() % 2 ? 0.0 : pick(rng)});
    case 2: {
      Linear l{{}, pick(rng)};
      for (std::size_t n = 1 + rng() % 4; n > 0; --n) l.terms.push_back({rng() % 4, pick(rng)});
      return Function::linear(std::move(l));
    }
    default: return Function::linear(Linear{{}, pick(rng)});
  }
}

TEST(LinearFold, GivesWhatAddingOneByOneGives) {
  std::mt19937_64 rng(18);
  tw::LinearFold fold;
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<Function> operands(rng() % 6);
    for (Function& f : operands) f = operand(rng);
    Function expected = Function::constant(0.0);
    for (const Function& f : operands) expected = *qeld::v1::add(expected, f);

    // Every way in: whole functions, and single terms and constants as the
    // fast path hands them over.
    fold.clear();
    for (Function f : operands) {
      const bool single = f.form() == qeld::v1::Form::Linear && f.as_linear().terms.size() <= 1 && rng() % 2;
      if (single) {
        const Linear& l = f.as_linear();
        const bool has_term = !l.terms.empty();
        fold.add_single(has_term, has_term ? l.terms[0].id : 0, has_term ? l.terms[0].coefficient : 0.0, l.constant);
      } else if (f.form() == qeld::v1::Form::Constant && rng() % 2) {
        fold.add_constant(f.as_constant());
      } else {
        ASSERT_TRUE(fold.take(f));
      }
    }
    ASSERT_EQ(qeld::v1::encode(fold.finish()), qeld::v1::encode(expected)) << "trial " << trial;
  }
}

TEST(LinearFold, RefusesHigherFormsUnchanged) {
  tw::LinearFold fold;
  Function x = Function::linear(Linear::single_term(3, 2.0));
  ASSERT_TRUE(fold.take(x));
  qeld::v1::Quadratic q;
  q.rows = {1};
  q.columns = {2};
  q.values = {1.0};
  Function quadratic = Function::quadratic(q);
  EXPECT_FALSE(fold.take(quadratic));
  EXPECT_EQ(quadratic, Function::quadratic(q));
  EXPECT_EQ(fold.finish(), Function::linear(Linear::single_term(3, 2.0)));
}

}  // namespace
