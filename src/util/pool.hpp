#pragma once
// Small blocks for model nodes, by 8-byte size class.
//
// Building a sum of a million terms makes millions of blocks of a handful of
// sizes, and the general allocator spends much of that time merging and
// splitting its free chunks whenever a large term buffer grows among them,
// besides a header word per block. Blocks here are carved from slabs kept
// for the life of the module, with one free list per size class and no
// header. There are no locks: every call runs under the interpreter lock,
// like every other entry into the module. Sanitizer builds use the general
// allocator, so that a use after free is still caught.
#include <cstddef>

namespace tw {

void* pool_allocate(std::size_t size);
void pool_deallocate(void* block, std::size_t size) noexcept;

// A base whose objects, and those of every class derived from it, live in
// the pool. Deletion goes through the dynamic type's deleting destructor, so
// the size handed back is the size allocated.
struct Pooled {
  static void* operator new(std::size_t size) { return pool_allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { pool_deallocate(block, size); }
};

}  // namespace tw
