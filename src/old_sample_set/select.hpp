#pragma once
// Picking samples by position from the per-sample lists of the legacy
// classes, where position k of every list describes sample k.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace tw::old_sample_set {

// "the list `energy` holds 2 entries, too few for sample 3"
inline Error too_few_entries(std::string_view list, std::size_t size, std::size_t position) {
  return Error::value("the list `" + std::string(list) + "` holds " + std::to_string(size) +
                      " entries, too few for sample " + std::to_string(position));
}

// The entries of `list` at `positions`, in their order. A list without
// entries was not recorded and stays empty; a list that holds entries but
// too few for a position is refused, naming it (`name()` gives the name),
// since keeping a partial list would put entries under the wrong samples.
template <class T, class Name>
Result<std::vector<T>> pick(const std::vector<T>& list, std::span<const std::size_t> positions, Name&& name) {
  std::vector<T> out;
  if (list.empty()) return out;
  out.reserve(positions.size());
  for (std::size_t p : positions) {
    if (p >= list.size()) return too_few_entries(name(), list.size(), p);
    out.push_back(list[p]);
  }
  return out;
}

// The same for every list of a map from names, `field` naming the map:
// "constraint_violations['c']".
template <class Map>
Result<Map> pick_each(const Map& map, std::span<const std::size_t> positions, std::string_view field) {
  Map out;
  for (const auto& [key, list] : map) {
    auto picked = pick(list, positions, [&] { return std::string(field) + "['" + key + "']"; });
    if (!picked.ok()) return std::move(picked).error();
    out.emplace_hint(out.end(), key, std::move(picked).value());
  }
  return out;
}

}  // namespace tw::old_sample_set
