#pragma once
// A small 64-bit streaming hasher for structural hashes of model values.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tw {

class Hasher {
 public:
  void write_u64(std::uint64_t v) noexcept {
    state_ = rotl(state_ ^ mix(v), 29) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  }
  void write_u8(std::uint8_t v) noexcept { write_u64(0x100u | v); }
  void write_bytes(std::string_view s) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      write_u64(w);
    }
    std::uint64_t tail = 0;
    if (s.size() > i) std::memcpy(&tail, s.data() + i, s.size() - i);
    write_u64(tail ^ (std::uint64_t{s.size() - i} << 56));
  }
  // Strings are written with a terminator so that ("ab", "c") and ("a", "bc")
  // feed different streams.
  void write_str(std::string_view s) noexcept {
    write_bytes(s);
    write_u8(255);
  }
  std::uint64_t finish() const noexcept { return mix(state_); }

 private:
  static std::uint64_t rotl(std::uint64_t x, int r) noexcept { return (x << r) | (x >> (64 - r)); }
  static std::uint64_t mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_ = 0x243F6A8885A308D3ull;
};

}  // namespace tw
