#pragma once
// The list text of the legacy classes: "[" items joined by ", " "]".
#include <string>

namespace tw::old_sample_set {

template <class Items, class Item>
void append_list(std::string& out, const Items& items, Item&& item) {
  out += '[';
  bool first = true;
  for (const auto& value : items) {
    if (!first) out += ", ";
    first = false;
    item(value);
  }
  out += ']';
}

}  // namespace tw::old_sample_set
