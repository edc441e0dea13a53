#pragma once
// Data read from Python can describe far more items than any machine holds
// (a few lists repeated inside each other stand for 2^60 numbers). Such a
// request is refused as exhausted memory before anything is allocated:
// asking the allocator would either fail late, after filling memory, or
// end the process.
#include <cstdint>

namespace tw {

// Throws std::bad_alloc when `count` items of `item_bytes` each cannot fit
// in this machine's physical memory.
void require_fits_in_memory(std::uint64_t count, std::uint64_t item_bytes);

}  // namespace tw
