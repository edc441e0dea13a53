#pragma once
// A map from 64-bit keys to values for the hot lookups of evaluation (every
// use of a variable records its bounds). Ids are handed out densely from
// 0, so small ids index a direct table; the rest go to open addressing in
// one flat table. Neither keeps a node per entry. Keys that are not dense
// (hashes) take the flat table alone: Dense = false.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace tw {

template <class T, bool Dense = true>
class IdMap {
 public:
  T& operator[](std::uint64_t id) {
    if (id < kDirectLimit) {
      if (id >= direct_.size()) {
        std::size_t size = std::max<std::size_t>(id + 1, std::min<std::size_t>(2 * direct_.size(), kDirectLimit));
        direct_.resize(size);
        present_.resize(size, false);
      }
      if (!present_[id]) {
        present_[id] = true;
        ++size_;
      }
      return direct_[id];
    }
    if ((hashed_size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = probe(id);
    if (!slots_[i].used) {
      slots_[i] = Slot{id, T{}, true};
      ++size_;
      ++hashed_size_;
    }
    return slots_[i].value;
  }
  const T* find(std::uint64_t id) const noexcept {
    if (id < kDirectLimit) return id < direct_.size() && present_[id] ? &direct_[id] : nullptr;
    if (slots_.empty()) return nullptr;
    const Slot& s = slots_[probe(id)];
    return s.used ? &s.value : nullptr;
  }
  // Fetches the place of `id` towards the cache ahead of its lookup, for
  // lookups of many scattered keys one after another.
  void prefetch(std::uint64_t id) const noexcept {
    if (id < kDirectLimit) {
      if (id < direct_.size()) __builtin_prefetch(&direct_[id]);
      return;
    }
    if (!slots_.empty()) __builtin_prefetch(&slots_[mix(id) & (slots_.size() - 1)]);
  }
  std::size_t size() const noexcept { return size_; }
  // Room for `count` more keys beyond the direct table without growing.
  void reserve_hashed(std::size_t count) {
    std::size_t slots = slots_.empty() ? 16 : slots_.size();
    while ((hashed_size_ + count) * 2 > slots) slots *= 2;
    if (slots != slots_.size()) rehash(slots);
  }
  // Visits every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t id = 0; id < direct_.size(); ++id) {
      if (present_[id]) f(std::uint64_t{id}, direct_[id]);
    }
    for (const Slot& s : slots_) {
      if (s.used) f(s.id, s.value);
    }
  }

 private:
  static constexpr std::uint64_t kDirectLimit = Dense ? std::uint64_t{1} << 22 : 0;
  struct Slot {
    std::uint64_t id = 0;
    T value{};
    bool used = false;
  };
  static std::uint64_t mix(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The slot of `id`, or the empty slot where it would go.
  std::size_t probe(std::uint64_t id) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = mix(id) & mask;
    while (slots_[i].used && slots_[i].id != id) i = (i + 1) & mask;
    return i;
  }
  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }
  void rehash(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    for (Slot& s : old) {
      if (s.used) slots_[probe(s.id)] = std::move(s);
    }
  }

  std::vector<T> direct_;
  std::vector<bool> present_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t hashed_size_ = 0;
};

}  // namespace tw
