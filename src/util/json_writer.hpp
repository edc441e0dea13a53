#pragma once
// Pieces of compact JSON text, appended to a string: the module's writers
// lay out their records themselves, field by field, in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::json {

// A string with the standard escapes; other text passes as UTF-8.
void append_string(std::string& out, std::string_view text);
// A finite float in the JSON float layout; null for NaN and infinities,
// which JSON cannot hold.
void append_f64(std::string& out, double value);
void append_optional_f64(std::string& out, const std::optional<double>& value);
void append_u64(std::string& out, std::uint64_t value);
// `"name":` and, unless first, the "," before it.
void append_key(std::string& out, std::string_view name, bool first);

// "[" items "]", each written by `item(out, value)`, "," between them.
template <class Values, class Item>
void append_array(std::string& out, const Values& values, Item&& item) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    item(out, value);
  }
  out += ']';
}

// "{" entries "}" of a map from names, each value written by `item`.
template <class Map, class Item>
void append_map(std::string& out, const Map& map, Item&& item) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : map) {
    append_key(out, name, first);
    first = false;
    item(out, value);
  }
  out += '}';
}

}  // namespace tw::json
