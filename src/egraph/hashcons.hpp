#pragma once
// The hashcons: node -> class id, a flat open-addressing table.
//
// Slots hold the node's full hash and the position of the node in a
// separate key array, so a probe compares hashes before it touches a node
// and growing the table never hashes a node again. Entries are never
// removed: a node whose children were united since it was entered stays
// under its stale form, which no canonical lookup can equal. (In a
// detector run about a fifth of the entries end up stale; removing them
// would not pay: a table of half or of twice the size ran as fast.) The
// table is for lookups only and is never iterated, so its layout cannot
// leak into the order of anything the e-graph does.
//
// A node type may name some nodes by a whole key of 64 bits
// (`exact_key()`, zero for a node it cannot name so), equal only for equal
// nodes. Such a node is filed under its key, marked in its slot, and found
// by the key alone: a hit costs no visit to the stored node, which is the
// second cache miss of a lookup in a table larger than the cache.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "egraph/id.hpp"
#include "egraph/language.hpp"

namespace tw::egraph {

template <class L>
class Hashcons {
 public:
  // The table starts with room, so that a probe need not test for none.
  Hashcons() { grow(); }

  // What a node is filed under: its whole key, or else its hash. Made
  // once for a lookup and the insertion that may follow it.
  struct Key {
    std::uint64_t value;
    bool exact;
  };
  static Key key_of(const L& node) noexcept {
    if (const std::uint64_t x = exact_key(node)) return Key{x, true};
    return Key{hashcons_hash(node), false};
  }

  // The id entered for `node`, or none.
  const Id* find(const L& node) const noexcept { return find(node, key_of(node)); }
  // The same, with the node's key. A node with a whole key, nearly every
  // node an applier looks up, is probed for inline.
  [[gnu::always_inline]] const Id* find(const L& node, Key key) const noexcept {
    if (!key.exact) return find_hashed(node, key.value);
    for (std::size_t i = home(key.value);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == kEmpty) return nullptr;
      if (s.hash == key.value && (s.key & kExact)) return &s.id;
    }
  }

  // Fetches the slot a lookup of a node with key `key` starts at, ahead of
  // the lookup.
  void prefetch(Key key) const noexcept { __builtin_prefetch(&slots_[home(key.value)]); }

  // Makes room for `n` entries in all, so that entering up to that many
  // does not grow the table.
  void reserve(std::size_t n) {
    std::size_t size = slots_.size();
    while (n * 2 > size) size *= 2;
    if (size > slots_.size()) grow(size);
  }

  // Enters `node`, whose key is `key`, with `id`; the node must not be
  // present.
  void insert_new(L node, Key key, Id id) {
    // At most half full: most lookups of an applier miss or hit in the
    // first slot or two, and a miss walks to an empty slot.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    ++size_;
    if (key.exact) {
      place(Slot{key.value, kExact, id});
      return;
    }
    place(Slot{key.value, static_cast<std::uint32_t>(keys_.size()), id});
    keys_.push_back(std::move(node));
  }

  // Enters `node` with `id` unless it is present; gives the id entered for
  // it and whether this call entered it.
  std::pair<Id, bool> insert(L node, Id id) {
    const Key key = key_of(node);
    if (const Id* found = find(node, key)) return {*found, false};
    insert_new(std::move(node), key, id);
    return {id, true};
  }

 private:
  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  // The mark of a slot filed under a whole key (its `key` is no position).
  static constexpr std::uint32_t kExact = std::uint32_t{1} << 31;

  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t key = kEmpty;
    Id id = kNoId;
  };

  static std::uint64_t exact_key(const L& node) noexcept {
    if constexpr (requires { { node.exact_key() } -> std::convertible_to<std::uint64_t>; }) {
      return node.exact_key();
    } else {
      return 0;
    }
  }

  // find for a node without a whole key, filed under hash `h`.
  const Id* find_hashed(const L& node, std::uint64_t h) const noexcept {
    for (std::size_t i = home(h);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == kEmpty) return nullptr;
      // A marked slot holds a node with a whole key, which `node` lacks, so
      // it is not that node.
      if (s.hash == h && !(s.key & kExact) && keys_[s.key] == node) return &s.id;
    }
  }

  void place(const Slot& slot) noexcept {
    std::size_t i = home(slot.hash);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  // Node hashes of a simple language may differ only in low bits or only in
  // high bits; a multiplicative spread uses all of them.
  std::size_t home(std::uint64_t h) const noexcept {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // Doubles the table, or makes it `size` slots (a power of two, larger).
  void grow(std::size_t size = 0) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size ? size : old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    shift_ = 64;
    for (std::size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
    for (const Slot& s : old)
      if (s.key != kEmpty) place(s);
  }

  std::vector<Slot> slots_;
  // The nodes of the unmarked slots.
  std::vector<L> keys_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace tw::egraph
