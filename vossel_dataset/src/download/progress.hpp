#pragma once
// The console progress of a download: one line that each update rewrites
// in place by starting with a carriage return.
#include <cstdint>
#include <string>

namespace vossel::download {

// The count in the largest power-of-1024 unit not above it, truncated:
// 1023 -> "1023B", 1536 -> "1KB", 0 -> "0B".
std::string human_readable_size(std::uint64_t bytes);

struct Progress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;

  // "  4KB / 234MB (0.0%)": each size right-aligned in five columns, the
  // percentage with one decimal, "inf" above a total of 0 and "NaN" for 0/0.
  std::string text() const;
  // Writes "\r" and the text to the process's standard output, unbuffered
  // by the caller, with no line end.
  static void stdio(std::uint64_t current, std::uint64_t total);
};

}  // namespace vossel::download
