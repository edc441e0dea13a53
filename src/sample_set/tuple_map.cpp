/*
 * Builds and reads the sorted, columnar tuple maps. TupleMapBuilder collects entries in any order,
 * and finish sorts them, merges duplicate keys and chooses between one shared width and per-entry
 * offsets. from_sorted takes ready data as it is. Readers go through key(i), which handles either
 * layout, so equality and text never look at the layout directly.
 */
#include "sample_set/tuple_map.hpp"

#include <algorithm>
#include <numeric>

#include "util/float_text.hpp"

namespace tw {

// std::lexicographical_compare on uint64_t gives unsigned order, and a shorter key that matches
// the start of the other compares less, so (1) sorts before (1, 0).
bool key_less(TupleKeyView a, TupleKeyView b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Nothing is checked or sorted here; offsets_ stays empty, so key() slices `width` indices per
// entry.
TupleMap TupleMap::from_sorted(std::size_t width, std::vector<std::uint64_t> indices, std::vector<double> values) {
  TupleMap map;
  map.width_ = width;
  map.indices_ = std::move(indices);
  map.values_ = std::move(values);
  return map;
}

TupleKeyView TupleMap::key(std::size_t i) const noexcept {
  // In the uniform layout, entry 2 of width 3 starts at index 6 and takes 3 indices; otherwise the
  // key runs between two consecutive offsets.
  if (offsets_.empty()) return TupleKeyView(indices_.data() + i * width_, width_);
  return TupleKeyView(indices_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]);
}

bool operator==(const TupleMap& a, const TupleMap& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a.values_[i] == b.values_[i])) return false;
  }
  // When both maps are uniform, the flat index arrays compare whole; otherwise keys compare one by
  // one through key().
  if (a.offsets_.empty() && b.offsets_.empty()) return (a.empty() || a.width_ == b.width_) && a.indices_ == b.indices_;
  for (std::size_t i = 0; i < a.size(); ++i) {
    TupleKeyView ka = a.key(i), kb = b.key(i);
    if (!std::equal(ka.begin(), ka.end(), kb.begin(), kb.end())) return false;
  }
  return true;
}

void append_index_list(std::string& out, TupleKeyView key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(key[i]);
  }
}

void append_tuple_text(std::string& out, TupleKeyView key) {
  append_index_list(out, key);
  if (key.size() == 1) out += ',';
}

void TupleMap::append_text(std::string& out) const {
  for (std::size_t i = 0; i < size(); ++i) {
    if (i > 0) out += ", ";
    out += '(';
    append_tuple_text(out, key(i));
    out += "): ";
    append_float_text(out, values_[i]);
  }
}

void TupleMapBuilder::add(TupleKeyView key, double value) {
  indices_.insert(indices_.end(), key.begin(), key.end());
  offsets_.push_back(indices_.size());
  values_.push_back(value);
}

TupleMap TupleMapBuilder::finish() && {
  std::size_t n = values_.size();
  auto key = [&](std::size_t i) { return TupleKeyView(indices_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]); };
  // Stable, so that among equal keys the last one added ends a run and wins.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Positions are sorted, not entries, so the stored data never moves; for keys (1), (0), (1)
  // added in that order, the order becomes 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key_less(key(a), key(b)); });
  TupleMap map;
  bool uniform = true;
  std::size_t width = n > 0 ? key(order[0]).size() : 0;
  std::vector<std::size_t> offsets{0};
  for (std::size_t pos = 0; pos < n; ++pos) {
    std::size_t i = order[pos];
    if (pos + 1 < n) {
      TupleKeyView next = key(order[pos + 1]);
      TupleKeyView here = key(i);
      // A key equal to the next one in sorted order is dropped. In the example above, entry 1 is
      // kept, entry 0 is skipped because it equals entry 2, and entry 2 is kept, so (1) keeps its
      // last value.
      if (std::equal(here.begin(), here.end(), next.begin(), next.end())) continue;
    }
    TupleKeyView k = key(i);
    uniform = uniform && k.size() == width;
    map.indices_.insert(map.indices_.end(), k.begin(), k.end());
    offsets.push_back(map.indices_.size());
    map.values_.push_back(values_[i]);
  }
  map.width_ = width;
  // Offsets are kept only when some kept key's length differs from the first sorted key's; an
  // empty builder gives width 0 and no offsets.
  if (!uniform) map.offsets_ = std::move(offsets);
  return map;
}

}  // namespace tw
