/*
 * Serves small blocks from per-class slabs. A request of 1 to 256 bytes is rounded up to a
 * multiple of 8 and taken from that class's free list if it has one; otherwise it is cut from the
 * untouched tail of the class's newest slab. A freed block is pushed onto the free list its size
 * maps to, so each free must pass the size used to allocate. Zero sizes, larger sizes and
 * sanitizer builds go straight to global operator new and delete.
 */
#include "util/pool.hpp"

#include <cstdlib>
#include <new>

namespace tw {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargest = 256;  // larger blocks go to the general allocator
constexpr std::size_t kClasses = kLargest / kGrain;
constexpr std::size_t kSlabBytes = std::size_t{1} << 16;

struct FreeBlock {
  FreeBlock* next;
};

struct SizeClass {
  FreeBlock* free = nullptr;
  char* fresh = nullptr;  // the untouched rest of the newest slab
  char* fresh_end = nullptr;
};

// Constant-initialised, so valid in every static initialisation and
// destruction order; the slabs are never returned.
constinit SizeClass classes[kClasses];

// Sizes 1 to 8 map to class 0, 9 to 16 to class 1, and so on up to 249 to 256 in class 31.
std::size_t class_of(std::size_t size) noexcept { return (size + kGrain - 1) / kGrain - 1; }

}  // namespace

void* pool_allocate(std::size_t size) {
  if (!kPooled || size == 0 || size > kLargest) return ::operator new(size);
  std::size_t c = class_of(size);
  SizeClass& sc = classes[c];
  if (sc.free != nullptr) {
    FreeBlock* block = sc.free;
    sc.free = block->next;
    return block;
  }
  std::size_t bytes = (c + 1) * kGrain;
  // When the tail is too short for one more block, a new slab replaces it and the leftover bytes
  // are abandoned. With 24-byte blocks, for example, 16 bytes of each 65536-byte slab go unused.
  if (sc.fresh == nullptr || static_cast<std::size_t>(sc.fresh_end - sc.fresh) < bytes) {
    void* slab = std::malloc(kSlabBytes);
    if (slab == nullptr) throw std::bad_alloc();
    sc.fresh = static_cast<char*>(slab);
    sc.fresh_end = sc.fresh + kSlabBytes;
  }
  void* block = sc.fresh;
  sc.fresh += bytes;
  return block;
}

void pool_deallocate(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (!kPooled || size == 0 || size > kLargest) {
    ::operator delete(block);
    return;
  }
  SizeClass& sc = classes[class_of(size)];
  auto* free = static_cast<FreeBlock*>(block);
  free->next = sc.free;
  sc.free = free;
}

}  // namespace tw
