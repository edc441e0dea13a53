#pragma once
// An insertion-ordered set of dense ids whose removal is a swap removal: the
// last entry moves into the freed position. The position of a column in its
// class set is its variable index, so this rule decides variable numbering.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vossel::mps {

class OrderedIdSet {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  bool contains(std::uint32_t id) const noexcept { return position(id) != kAbsent; }
  // The id's position in the order, or kAbsent.
  std::uint32_t position(std::uint32_t id) const noexcept { return id < pos_.size() ? pos_[id] : kAbsent; }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const std::vector<std::uint32_t>& items() const noexcept { return items_; }

  // Appended when absent; a present id keeps its position.
  void insert(std::uint32_t id) {
    if (id >= pos_.size()) pos_.resize(static_cast<std::size_t>(id) + 1, kAbsent);
    if (pos_[id] != kAbsent) return;
    pos_[id] = static_cast<std::uint32_t>(items_.size());
    items_.push_back(id);
  }

  void swap_remove(std::uint32_t id) noexcept {
    std::uint32_t at = position(id);
    if (at == kAbsent) return;
    std::uint32_t last = items_.back();
    items_[at] = last;
    pos_[last] = at;
    items_.pop_back();
    pos_[id] = kAbsent;
  }

 private:
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> pos_;  // by id
};

}  // namespace vossel::mps
