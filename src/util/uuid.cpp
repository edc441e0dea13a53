#include "util/uuid.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

namespace tw {

namespace {

// getentropy serves both Linux and macOS without a file descriptor; the
// device file is the fallback where the call is missing or refused.
void fill_random(unsigned char* out, std::size_t n) {
  if (getentropy(out, n) == 0) return;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    std::size_t got = std::fread(out, 1, n, f);
    std::fclose(f);
    if (got == n) return;
  }
  throw std::runtime_error("no entropy available for a random identifier");
}

}  // namespace

std::string uuid_v4() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace tw
