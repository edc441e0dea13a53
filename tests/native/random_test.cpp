/*
 * Checks the SplitMix64 and xoshiro256** generators and the integer and floating ranges that draw
 * from them. Both generators are tested against fixed outputs, and from_seed is shown to fill the
 * xoshiro state with the first four SplitMix64 outputs of its seed. PySizeRange draws must stay
 * inside their resolved bounds. Empty size ranges still pass check() but fail to sample with one
 * message. Reversed or NaN bounds are refused by check(), which quotes the range's text. Floating
 * draws must match exact formulas built from a single 64-bit output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "generation/random.hpp"
#include "generation/range.hpp"

namespace {

using tw::PySizeRange;
using tw::PyValueRange;
using tw::SizeBound;
using tw::ValueBound;
using tw::Xoshiro256StarStar;

// Four consecutive outputs from seed zero pin the step bit for bit, so any change to its constants
// or the order of its steps shows here.
TEST(Random, SplitMix64FromZero) {
  tw::SplitMix64 mix(0);
  EXPECT_EQ(mix.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(mix.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(mix.next(), 0x06c45d188009454fULL);
  EXPECT_EQ(mix.next(), 0xf88bb8a8724c81ecULL);
}

TEST(Random, Xoshiro256StarStarFromState) {
  // The state is given directly, so these outputs test the xoshiro step apart from any seeding.
  Xoshiro256StarStar rng({1, 2, 3, 4});
  const std::uint64_t expected[] = {11520, 0, 1509978240, 1215971899390074240ULL};
  for (std::uint64_t e : expected) EXPECT_EQ(rng.next(), e);
}

TEST(Random, SeedIsTheSplitMixState) {
  tw::SplitMix64 mix(42);
  // Braced initialisation evaluates left to right, so the state holds the first four SplitMix64
  // outputs in order.
  Xoshiro256StarStar::State s{mix.next(), mix.next(), mix.next(), mix.next()};
  Xoshiro256StarStar a(s);
  Xoshiro256StarStar b = Xoshiro256StarStar::from_seed(42);
  // Eight matching outputs show that from_seed(42) builds exactly this state.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(a.next(), b.next());
}

TEST(SizeRange, DrawsStayInTheInterval) {
  struct Case {
    PySizeRange range;
    std::uint64_t lo, hi;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // lo and hi are the inclusive limits after each bound is resolved. excluded(1) becomes 2 and
  // excluded(5) becomes 4. An unbounded start is 0 and an unbounded end is the type's maximum, so
  // excluded(max - 2) gives [max - 1, max] and exercises the top without overflow.
  const Case cases[] = {
      {{SizeBound::included(1), SizeBound::included(5)}, 1, 5},
      {{SizeBound::excluded(1), SizeBound::excluded(5)}, 2, 4},
      {{SizeBound::included(3), SizeBound::included(3)}, 3, 3},
      {{SizeBound::unbounded(), SizeBound::excluded(4)}, 0, 3},
      {{SizeBound::excluded(max - 2), SizeBound::unbounded()}, max - 1, max},
      {{SizeBound::unbounded(), SizeBound::unbounded()}, 0, max},
  };
  Xoshiro256StarStar rng = Xoshiro256StarStar::from_seed(7);
  for (const Case& c : cases) {
    // One generator with a fixed seed is shared by all cases, so any failing draw can be
    // reproduced.
    for (int k = 0; k < 200; ++k) {
      auto x = c.range.sample(rng);
      ASSERT_TRUE(x.ok());
      EXPECT_GE(*x, c.lo);
      EXPECT_LE(*x, c.hi);
    }
  }
}

TEST(SizeRange, WholeRangeIsTheRawOutput) {
  Xoshiro256StarStar a = Xoshiro256StarStar::from_seed(3), b = Xoshiro256StarStar::from_seed(3);
  PySizeRange all{SizeBound::unbounded(), SizeBound::unbounded()};
  // With no bounds the draw equals the generator's next output unchanged, so the full range
  // consumes exactly one output and applies no scaling.
  EXPECT_EQ(*all.sample(a), b.next());
}

TEST(SizeRange, EmptyIntervalsFailToDraw) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // None of these holds an integer: a start at or past its end, the excluded neighbours 3 and 4,
  // nothing below zero, and nothing above the maximum.
  const PySizeRange empty[] = {
      {SizeBound::included(3), SizeBound::excluded(3)},
      {SizeBound::included(3), SizeBound::included(2)},
      {SizeBound::excluded(3), SizeBound::excluded(4)},
      {SizeBound::unbounded(), SizeBound::excluded(0)},
      {SizeBound::excluded(max), SizeBound::unbounded()},
  };
  Xoshiro256StarStar rng = Xoshiro256StarStar::from_seed(0);
  for (const PySizeRange& r : empty) {
    // These ranges pass check(), so emptiness is reported only by sample.
    EXPECT_TRUE(r.check().ok()) << r.text();
    auto x = r.sample(rng);
    ASSERT_FALSE(x.ok()) << r.text();
    EXPECT_EQ(x.error().message, "cannot sample empty range");
  }
}

TEST(SizeRange, ReversedIntervalIsRefusedWithItsText) {
  PySizeRange r{SizeBound::included(5), SizeBound::excluded(3)};
  auto s = r.check();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().cls, tw::ErrorClass::ValueError);
  // The message embeds the range's debug text, with both bounds shown as given.
  EXPECT_EQ(s.error().message, "Invalid range: PySizeRange { start: Included(5), end: Excluded(3) }");
}

TEST(ValueRange, TextAndCheck) {
  // text() prints whole doubles with a trailing .0 and small ones in e-notation, and a start above
  // the end fails check().
  PyValueRange r{ValueBound::included(1.0), ValueBound::excluded(-2.5e-5)};
  EXPECT_EQ(r.text(), "PyValueRange { start: Included(1.0), end: Excluded(-2.5e-5) }");
  EXPECT_FALSE(r.check().ok());
  PyValueRange nan{ValueBound::included(std::nan("")), ValueBound::included(1.0)};
  EXPECT_FALSE(nan.check().ok());
  // Two equal excluded ends pass check() although the interval is empty; only sample refuses it,
  // as the empty-interval test below shows.
  PyValueRange meet{ValueBound::excluded(1.0), ValueBound::excluded(1.0)};
  EXPECT_TRUE(meet.check().ok());
  EXPECT_EQ((PyValueRange{ValueBound::unbounded(), ValueBound::included(1e16)}.text()),
            "PyValueRange { start: Unbounded, end: Included(1e16) }");
}

// The formulas as written, for one output u.
TEST(ValueRange, DrawsFollowTheirFormulas) {
  const double m = std::numeric_limits<double>::max();
  // Each formula below consumes one output, so only the first output of each seed is needed.
  auto first = [](std::uint64_t seed) { return Xoshiro256StarStar::from_seed(seed).next(); };
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const std::uint64_t u = first(seed);
    // t52 is the top 52 bits scaled into [0, 1 - 2^-52].
    const double t52 = static_cast<double>(u >> 12) * 0x1p-52;
    auto draw = [&](PyValueRange r) {
      Xoshiro256StarStar rng = Xoshiro256StarStar::from_seed(seed);
      return *r.sample(rng);
    };
    // Unbounded both ways: [0, 1) from 53 bits.
    EXPECT_EQ(draw({ValueBound::unbounded(), ValueBound::unbounded()}), static_cast<double>(u >> 11) * 0x1p-53);
    // (a, b]: t in (0, 1].
    {
      // Adding one to the top 53 bits before scaling moves [0, 1) to (0, 1], so the excluded start
      // is never produced and the included end is. For example, u >> 11 = 2^53 - 1 gives t = 1 and
      // the value 3.0.
      double t = static_cast<double>((u >> 11) + 1) * 0x1p-53;
      EXPECT_EQ(draw({ValueBound::excluded(-1.0), ValueBound::included(3.0)}), -1.0 * (1.0 - t) + 3.0 * t);
    }
    // (a, b): t in (0, 1).
    {
      // Shifting t52 by half a step keeps t strictly inside (0, 1): the least value is 2^-53 and
      // the greatest is 1 - 2^-53.
      double t = t52 + 0x1p-53;
      EXPECT_EQ(draw({ValueBound::excluded(-1.0), ValueBound::excluded(3.0)}), -1.0 * (1.0 - t) + 3.0 * t);
    }
    // [a, b] with a width a double difference holds: t * scale + a.
    {
      // scale stretches the width 2 so that the largest t52, 1 - 2^-52, lands on b. It then steps
      // down while rounding would carry that draw past b, so the included end is reached but never
      // exceeded.
      double scale = 2.0 / (1.0 - 0x1p-52);
      while (scale * (1.0 - 0x1p-52) + -1.0 > 1.0) scale = std::nextafter(scale, -INFINITY);
      double x = draw({ValueBound::included(-1.0), ValueBound::included(1.0)});
      EXPECT_EQ(x, t52 * scale + -1.0);
      EXPECT_LE(x, 1.0);
      EXPECT_GE(x, -1.0);
    }
    // [0, +inf): too wide, a blend of the ends with 1 reachable.
    {
      // Here the width up to the largest double would overflow, so the ends are blended instead.
      // Stretching t52 by 1 + 2^-52 makes w round to exactly 1 at the largest t52, so the maximum
      // itself can be drawn.
      double w = t52 * (1.0 + 0x1p-52);
      EXPECT_EQ(draw({ValueBound::included(0.0), ValueBound::unbounded()}), w * m + (1.0 - w) * 0.0);
    }
  }
}

TEST(ValueRange, EmptyIntervalsFailToDraw) {
  // Point intervals with an excluded end, a start above its end, and an unbounded start against an
  // excluded infinity must all fail to draw.
  const PyValueRange empty[] = {
      {ValueBound::included(1.0), ValueBound::excluded(1.0)},
      {ValueBound::excluded(1.0), ValueBound::excluded(1.0)},
      {ValueBound::excluded(1.0), ValueBound::included(1.0)},
      {ValueBound::included(2.0), ValueBound::included(1.0)},
      {ValueBound::unbounded(), ValueBound::excluded(INFINITY)},
  };
  Xoshiro256StarStar rng = Xoshiro256StarStar::from_seed(0);
  for (const PyValueRange& r : empty) {
    auto x = r.sample(rng);
    ASSERT_FALSE(x.ok()) << r.text();
    EXPECT_EQ(x.error().message, "cannot sample empty range");
  }
  // A point interval is no empty one.
  EXPECT_EQ(*(PyValueRange{ValueBound::included(-2.0), ValueBound::included(-2.0)}.sample(rng)), -2.0);
}

}  // namespace
