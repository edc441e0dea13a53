#pragma once
// SHA-256 digests of downloaded archives.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::download {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);

// DigestMismatch unless the digest of `bytes` is `expected`, all 32 bytes.
FetchStatus check_sha256_digest(std::string_view bytes, const Sha256& expected);

// Exactly 64 hexadecimal digits, either case; anything else is nothing.
std::optional<Sha256> parse_hex_digest(std::string_view text);

}  // namespace vossel::download
