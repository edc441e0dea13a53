#pragma once
// Names of rows or columns, each given a dense id on first sight.
//
// An MPS file names a row on every coefficient, so the lookup by name is the
// reader's hottest step: an open-addressing table whose slots hold an id and
// the upper half of the name's hash, so that a probe reads a name only when
// the hashes agree; the full hashes are kept so that growing the table never
// hashes a name again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vossel::mps {

class NameTable {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  std::uint32_t find(std::string_view name) const noexcept { return find(name, hash(name)); }

  // The id of `name`, entered at the end when it is new.
  std::uint32_t intern(std::string_view name) {
    std::uint64_t h = hash(name);
    std::uint32_t id = find(name, h);
    if (id != kAbsent) return id;
    if ((names_.size() + 1) * 2 > slots_.size()) grow();
    id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    hashes_.push_back(h);
    place(id, h);
    return id;
  }

  const std::string& name(std::uint32_t id) const noexcept { return names_[id]; }
  std::size_t size() const noexcept { return names_.size(); }

 private:
  static std::uint64_t hash(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }

  std::uint32_t find(std::string_view name, std::uint64_t h) const noexcept {
    if (slots_.empty()) return kAbsent;
    std::size_t mask = slots_.size() - 1;
    std::uint64_t tag = h & kTagMask;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      std::uint64_t slot = slots_[i];
      if (slot == 0) return kAbsent;
      if ((slot & kTagMask) != tag) continue;
      auto id = static_cast<std::uint32_t>(slot) - 1;
      if (names_[id] == name) return id;
    }
  }

  void place(std::uint32_t id, std::uint64_t h) noexcept {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (h & kTagMask) | (std::uint64_t{id} + 1);
  }

  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
    for (std::uint32_t id = 0; id < names_.size(); ++id) place(id, hashes_[id]);
  }

  std::vector<std::string> names_;
  std::vector<std::uint64_t> hashes_;
  static constexpr std::uint64_t kTagMask = 0xFFFFFFFF00000000ull;
  // The hash's upper half and id + 1 below it, or 0 for a free slot; at most
  // half full.
  std::vector<std::uint64_t> slots_;
};

}  // namespace vossel::mps
