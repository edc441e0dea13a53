#pragma once
// Maps keyed by text (constraint and penalty names, variable names, info and
// run-time keys), held as one vector sorted by the keys' bytes: the order
// the text forms list them in, and a valid order for every other listing.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

template <class V>
class NameMap {
 public:
  using Entry = std::pair<std::string, V>;

  NameMap() = default;

  // Entries in any order; a later entry replaces an earlier one of the same
  // name.
  static NameMap from_entries(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    NameMap map;
    map.entries_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
      map.entries_.push_back(std::move(entries[i]));
    }
    return map;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

  const V* find(std::string_view name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, std::string_view n) { return std::string_view(e.first) < n; });
    return it != entries_.end() && it->first == name ? &it->second : nullptr;
  }

  // Same names, values equal under `eq`.
  template <class Eq>
  bool equal(const NameMap& other, Eq eq) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
      if (entries_[i].first != other.entries_[i].first || !eq(entries_[i].second, other.entries_[i].second)) {
        return false;
      }
    }
    return true;
  }

  // `"name": <value text>` entries joined by ", ", in key order.
  template <class AppendValue>
  void append_text(std::string& out, AppendValue append_value) const {
    bool first = true;
    for (const Entry& e : entries_) {
      if (!first) out += ", ";
      first = false;
      out += '"';
      out += e.first;
      out += "\": ";
      append_value(out, e.second);
    }
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tw
