/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP_Digest, compares a digest of some bytes
 * against an expected one, and turns 64 hex digits into the 32-byte form that comparison takes.
 */
#include "vossel_dataset/src/download/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vossel::download {

Sha256 sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int size = 0;
  // Fails only when the library cannot allocate its context.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 || size != out.size())
    throw std::runtime_error("SHA-256 digest failed");
  return out;
}

FetchStatus check_sha256_digest(std::string_view bytes, const Sha256& expected) {
  // std::array's != compares element by element, so a single differing byte is a mismatch.
  if (sha256(bytes) != expected) return DownloadError::digest_mismatch();
  return std::nullopt;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Sha256> parse_hex_digest(std::string_view text) {
  Sha256 out{};
  // A 32-byte digest needs exactly 64 characters; shorter, longer or empty text is rejected before
  // any digit is read.
  if (text.size() != 2 * out.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int high = hex_value(text[2 * i]);
    int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The even character is the high nibble: "a0" gives 10 << 4 | 0 = 160.
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

}  // namespace vossel::download
