/*
 * SplitMix64 turns one 64-bit seed into the four xoshiro256** state words, and from_entropy fills
 * them from std::random_device instead; Xoshiro256StarStar::next computes each output from word 1
 * before stepping all four words.
 */
#include "generation/random.hpp"

#include <random>

namespace tw {

namespace {

// k must lie in 1..63, since k = 0 would shift by 64, which C++ leaves undefined; the calls here
// use 7 and 45.
constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

}  // namespace

std::uint64_t SplitMix64::next() noexcept {
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

Xoshiro256StarStar Xoshiro256StarStar::from_seed(std::uint64_t seed) noexcept {
  SplitMix64 mix(seed);
  State s;
  for (std::uint64_t& word : s) word = mix.next();
  return Xoshiro256StarStar(s);
}

Xoshiro256StarStar Xoshiro256StarStar::from_entropy() {
  // random_device reads the system's entropy source (getrandom on Linux,
  // arc4random on macOS) 32 bits at a time.
  std::random_device device;
  State s;
  for (std::uint64_t& word : s) word = (std::uint64_t{device()} << 32) | device();
  return Xoshiro256StarStar(s);
}

std::uint64_t Xoshiro256StarStar::next() noexcept {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

}  // namespace tw
