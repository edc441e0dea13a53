#pragma once
// Data read from Python can describe far more items than any machine holds
// (a few lists repeated inside each other stand for 2^60 numbers). Such a
// request is refused as exhausted memory before anything is allocated:
// asking the allocator would either fail late, after filling memory, or
// end the process.
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace tw {

// Exhausted memory that says what could not be allocated: the call guard
// raises it as MemoryError with that text, where a bare bad_alloc gives a
// MemoryError with none.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// Whether `count` items of `item_bytes` each fit in this machine's physical
// memory.
bool fits_in_memory(std::uint64_t count, std::uint64_t item_bytes) noexcept;

// Throws std::bad_alloc when `count` items of `item_bytes` each cannot fit
// in this machine's physical memory.
void require_fits_in_memory(std::uint64_t count, std::uint64_t item_bytes);

// The same, throwing OutOfMemory with the text `describe()` gives; the text
// is made only on failure.
template <class Describe>
void require_fits_in_memory(std::uint64_t count, std::uint64_t item_bytes, Describe&& describe) {
  if (!fits_in_memory(count, item_bytes)) throw OutOfMemory(describe());
}

}  // namespace tw
