#include "model/named_operand_index.hpp"

#include "model/expression/operand/operand.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

namespace {

// Whether the name check, given either operand as the one met first,
// answers every later operand alike: placeholders of one dimension, or
// equal decision variables (a NaN bound equals nothing, itself included).
bool answer_alike(const Expression& a, const Expression& b) {
  if (a.code() != b.code()) return false;
  if (a.code() == NodeCode::Placeholder) return operand_ndim(a) == operand_ndim(b);
  return tree_eq(a, b);
}

}  // namespace

NamedOperandIndex NamedOperandIndex::of_parts(const std::vector<std::pair<Part, NameMap>>& parts) {
  NamedOperandIndex index;
  std::unordered_map<std::string, std::vector<std::pair<const Part*, const Expression*>>> held;
  for (const auto& [part, operands] : parts)
    for (const auto& [name, operand] : operands) held[name].emplace_back(&part, &operand);
  for (auto& [name, holders] : held) {
    Holders& h = index.by_name_[name];
    h.operand = *holders.front().second;
    h.parts = holders.size();
    h.objective = holders.front().first->section == Section::Objective;
    bool alike = true;
    for (const auto& holder : holders) alike = alike && answer_alike(h.operand, *holder.second);
    if (alike) continue;
    // In the walk's order already: each entry goes in at the end.
    h.ordered.emplace();
    for (const auto& [part, operand] : holders) h.ordered->emplace_hint(h.ordered->end(), *part, *operand);
  }
  return index;
}

bool NamedOperandIndex::add(const Part& part, const NameMap& operands) {
  bool alike = true;
  const bool objective = part.section == Section::Objective;
  for (const auto& [name, operand] : operands) {
    Holders& h = by_name_[name];
    if (h.ordered) {
      h.ordered->try_emplace(part, operand);
    } else if (h.parts == 0) {
      h.operand = operand;
      h.parts = 1;
      h.objective = objective;
    } else if (objective && h.objective) {
      // The objective already holds the name.
    } else if (answer_alike(h.operand, operand)) {
      ++h.parts;
      h.objective = h.objective || objective;
    } else {
      alike = false;
    }
  }
  return alike;
}

void NamedOperandIndex::remove(const Part& part, const NameMap& operands) {
  remembered_.nodes.clear();
  for (const auto& entry : operands) {
    auto at = by_name_.find(entry.first);
    if (at == by_name_.end()) continue;
    Holders& h = at->second;
    if (h.ordered) {
      h.ordered->erase(part);
      if (h.ordered->empty()) by_name_.erase(at);
    } else {
      if (part.section == Section::Objective) h.objective = false;
      if (--h.parts == 0) by_name_.erase(at);
    }
  }
}

bool NamedOperandIndex::add_known(std::span<const Expression* const> expressions, std::optional<Expression>& unmet) {
  // Each remembered operand's entry once, the mark telling a second meeting
  // of a name; an element or an operand not remembered ends the walk
  // (elements are checked against one another).
  struct Walk {
    const std::unordered_map<const Node*, Remembered>& remembered;
    std::uint64_t mark;
    std::vector<Holders*>& met;
    std::optional<Expression>& unmet;
    SeenNodes entered;

    Step enter(const TreeRef& t) {
      if (!entered.first_visit(t)) return Step::Over;
      if (t.code() == NodeCode::Element) return Step::Stop;
      if (t.code() != NodeCode::Placeholder && t.code() != NodeCode::DecisionVar) return Step::Into;
      auto at = remembered.find(&t.node());
      if (at == remembered.end()) {
        // The part goes the long way now; the rest of the walk would only
        // find more to remember, which the next parts meeting them find.
        unmet = expression_of(t);
        return Step::Stop;
      }
      if (Holders* h = at->second.holders; h->mark != mark) {
        h->mark = mark;
        met.push_back(h);
      }
      return Step::Into;
    }
  };
  met_.clear();
  Walk w{remembered_.nodes, ++marks_, met_, unmet};
  for (const Expression* e : expressions)
    if (!walk(*e, w)) return false;
  for (Holders* h : met_) ++h->parts;
  return true;
}

void NamedOperandIndex::remember(const Expression& operand) {
  if (remembered_.nodes.size() >= kRemembered) return;
  auto at = by_name_.find(operand_name(operand));
  if (at == by_name_.end()) return;
  Holders& h = at->second;
  // A name no other part holds is mostly a variable of that part alone:
  // remembering it would cost an entry a part and never serve.
  if (h.ordered || h.parts < 2 || !answer_alike(h.operand, operand)) return;
  remembered_.nodes.try_emplace(&operand.node(), Remembered{&h, operand});
}

const Expression* NamedOperandIndex::Known::find(const std::string& name) const {
  auto at = index_.by_name_.find(name);
  if (at == index_.by_name_.end()) return nullptr;
  const Holders& h = at->second;
  if (h.ordered) {
    for (const auto& [part, operand] : *h.ordered)
      if (replaced_ == nullptr || part != *replaced_) return &operand;
    return nullptr;
  }
  const bool replaced_holds = replaced_operands_ != nullptr && replaced_operands_->contains(name);
  return h.parts > (replaced_holds ? 1U : 0U) ? &h.operand : nullptr;
}

}  // namespace tw
