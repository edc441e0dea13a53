/*
 * Formats and prints download progress: human_readable_size reduces a byte count to a truncated
 * power-of-1024 unit, Progress::text joins two such sizes with a percentage, and stdio prints that
 * line after a carriage return so each call overwrites the last.
 */
#include "vossel_dataset/src/download/progress.hpp"

#include <cmath>
#include <cstdio>

namespace vossel::download {

std::string human_readable_size(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  std::uint64_t value = bytes;
  // Stops at the last unit, "EB", however large the value: 5 * 1024 * 1024 divides twice to give
  // "5MB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return std::to_string(value) + kUnits[unit];
}

namespace {

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// One decimal; the non-finite values have their own spellings, and 0/0
// must not show the sign bit the division leaves on some machines.
std::string percentage(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

std::string Progress::text() const {
  // Computed in double so a total of 0 yields inf, or NaN when current is also 0, instead of an
  // integer division fault.
  double ratio = static_cast<double>(current) / static_cast<double>(total) * 100.0;
  return right_aligned(human_readable_size(current), 5) + " / " + right_aligned(human_readable_size(total), 5) +
         " (" + percentage(ratio) + "%)";
}

void Progress::stdio(std::uint64_t current, std::uint64_t total) {
  std::string line = "\r" + Progress{current, total}.text();
  std::fwrite(line.data(), 1, line.size(), stdout);
  // The line has no newline, so without a flush it could stay in stdout's buffer.
  std::fflush(stdout);
}

}  // namespace vossel::download
