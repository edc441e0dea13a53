#include "model/named_operand_index.hpp"

namespace tw {

void NamedOperandIndex::add(const Part& part, const std::vector<const Expression*>& expressions) {
  add(part, collect_named_operands(expressions));
}

void NamedOperandIndex::add(const Part& part, const NameMap& operands) {
  for (const auto& [name, operand] : operands) by_name_[name].try_emplace(part, operand);
}

void NamedOperandIndex::remove(const Part& part, const std::vector<const Expression*>& expressions) {
  for (const auto& entry : collect_named_operands(expressions)) {
    auto at = by_name_.find(entry.first);
    if (at == by_name_.end()) continue;
    at->second.erase(part);
    if (at->second.empty()) by_name_.erase(at);
  }
}

NameMap NamedOperandIndex::names_for(const NameMap& operands, const Part* replaced) const {
  NameMap names;
  for (const auto& entry : operands) {
    auto at = by_name_.find(entry.first);
    if (at == by_name_.end()) continue;
    for (const auto& [part, operand] : at->second) {
      if (replaced != nullptr && part == *replaced) continue;
      names.emplace(entry.first, operand);
      break;
    }
  }
  return names;
}

}  // namespace tw
