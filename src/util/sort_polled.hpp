#pragma once
// A sort of millions of items in pieces, so that Ctrl-C is polled between
// them: runs sorted apart, then merged pairwise level by level (a sort
// itself cannot be stopped half way). Below one run it is the plain sort.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "util/interrupt.hpp"

namespace tw {

// With `stable` every step is stable, so the order is the one
// std::stable_sort gives; without, the items must be distinct (keys that
// carry their place), so that any sort gives the one order.
template <bool stable, class T, class Less>
void sort_polled(std::vector<T>& items, Less less, InterruptPoll& poll) {
  constexpr std::size_t kRun = std::size_t{1} << 14;
  const std::size_t n = items.size();
  auto at = [](std::vector<T>& v, std::size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
  for (std::size_t begin = 0; begin < n; begin += kRun) {
    const std::size_t end = std::min(n, begin + kRun);
    poll.tick(end - begin);
    if constexpr (stable) {
      std::stable_sort(at(items, begin), at(items, end), less);
    } else {
      std::sort(at(items, begin), at(items, end), less);
    }
  }
  if (n <= kRun) return;
  std::vector<T> merged(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t low = 0; low < n; low += 2 * width) {
      const std::size_t middle = std::min(n, low + width);
      const std::size_t high = std::min(n, low + 2 * width);
      poll.tick(high - low);
      std::merge(std::make_move_iterator(at(items, low)), std::make_move_iterator(at(items, middle)),
                 std::make_move_iterator(at(items, middle)), std::make_move_iterator(at(items, high)),
                 at(merged, low), less);
    }
    items.swap(merged);
  }
}

}  // namespace tw
