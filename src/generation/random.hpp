#pragma once
// The one generator of random instance data: xoshiro256**, its four state
// words seeded from a 64-bit seed through SplitMix64 or from the operating
// system's entropy. Every draw of a request comes from one generator in a
// fixed order, so that a seed reproduces the data; the draws built on it
// (bounded integers, floats in intervals) live with the ranges.
#include <array>
#include <cstdint>

namespace tw {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t state) noexcept : state_(state) {}
  std::uint64_t next() noexcept;

 private:
  std::uint64_t state_;
};

class Xoshiro256StarStar {
 public:
  using State = std::array<std::uint64_t, 4>;

  explicit Xoshiro256StarStar(const State& state) noexcept : s_(state) {}
  // The state words are the first four outputs of SplitMix64 started at
  // `seed`, in order; every seed, 0 included, gives a working generator.
  static Xoshiro256StarStar from_seed(std::uint64_t seed) noexcept;
  // 32 bytes of state from the operating system.
  static Xoshiro256StarStar from_entropy();

  std::uint64_t next() noexcept;

 private:
  State s_;
};

}  // namespace tw
