/*
 * Checks a requested allocation against the machine's physical memory before anything is
 * allocated.
 */
#include "util/memory_limit.hpp"

#include <unistd.h>

namespace tw {

bool fits_in_memory(std::uint64_t count, std::uint64_t item_bytes) noexcept {
  // The size is read once. If sysconf gives no answer, the limit is UINT64_MAX and nearly every
  // request passes.
  static const std::uint64_t memory = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }();
  // Dividing the limit, rather than multiplying count by item_bytes, cannot overflow. Zero-byte
  // items always fit.
  return item_bytes == 0 || count <= memory / item_bytes;
}

void require_fits_in_memory(std::uint64_t count, std::uint64_t item_bytes) {
  if (!fits_in_memory(count, item_bytes)) throw std::bad_alloc();
}

}  // namespace tw
