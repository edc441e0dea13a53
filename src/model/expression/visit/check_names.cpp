#include "model/expression/visit/check_names.hpp"

#include <algorithm>

#include "model/expression/operand/operand.hpp"

namespace tw {

const Expression* NameMap::find(const std::string& name) const {
  if (index_.empty()) {
    for (const Expression& operand : operands_) {
      const std::string& held = operand_name(operand);
      if (held.size() == name.size() && std::equal(held.begin(), held.end(), name.begin())) return &operand;
    }
    return nullptr;
  }
  auto at = index_.find(name);
  return at == index_.end() ? nullptr : &operands_[at->second];
}

std::pair<const Expression*, bool> NameMap::try_emplace(const TreeRef& operand) {
  // Mostly the very node is there already (the `x` of every `x[k]`).
  if (index_.empty())
    for (const Expression& held : operands_)
      if (held.is_identical(operand)) return {&held, false};
  const std::string& name = operand_name(operand);
  if (const Expression* held = find(name)) return {held, false};
  if (operands_.empty()) operands_.reserve(4);
  operands_.push_back(expression_of(operand));
  if (!index_.empty()) {
    index_.emplace(name, operands_.size() - 1);
  } else if (operands_.size() > kScanned) {
    for (std::size_t i = 0; i < operands_.size(); ++i) index_.emplace(operand_name(operands_[i]), i);
  }
  return {&operands_.back(), true};
}

std::pair<const std::string&, const Expression&> NameMap::Iterator::operator*() const {
  return {operand_name(*at_), *at_};
}

namespace {

// Enters every node and records its placeholders and decision variables.
struct CollectNames {
  NameMap names;
  SeenNodes entered;
  Step enter(const TreeRef& t) {
    if (!entered.first_visit(t)) return Step::Over;
    if (t.code() == NodeCode::Placeholder || t.code() == NodeCode::DecisionVar)
      names.try_emplace(t);
    return Step::Into;
  }
};

}  // namespace

NameMap collect_named_operands(const std::vector<const Expression*>& expressions) {
  CollectNames collect;
  for (const Expression* e : expressions) walk(*e, collect);
  return std::move(collect.names);
}

void CheckDuplicates::duplicated(const std::string& name) {
  if (reported_.insert(name).second) duplicates_.push_back(name);
}

// Placeholders and decision variables are checked on the way down; a
// decision variable's shape and bounds are then walked like any subtree.
// A node checked before is not checked again: every check of its subtree
// would repeat one already made (and reported once).
Step CheckDuplicates::enter(const TreeRef& t) {
  if (!entered_.first_visit(t)) return Step::Over;
  if (t.code() != NodeCode::Placeholder && t.code() != NodeCode::DecisionVar) return Step::Into;
  if (known_ != nullptr && own_.try_emplace(t).second) {
    // Met for the first time: what was met before stands first.
    if (const Expression* held = known_->find(operand_name(t))) names_.try_emplace(*held);
  }
  auto [at, inserted] = names_.try_emplace(t);
  if (inserted) return Step::Into;
  const Expression& seen = *at;
  bool same = t.code() == NodeCode::Placeholder
                  ? seen.code() == NodeCode::Placeholder && operand_ndim(seen) == operand_ndim(t)
                  : seen.code() == NodeCode::DecisionVar && tree_eq(seen, t);
  if (!same) duplicated(operand_name(t));
  return Step::Into;
}

// An element is checked after its set has been walked.
void CheckDuplicates::leave(const TreeRef& t) {
  if (t.code() != NodeCode::Element) return;
  auto [at, inserted] = elements_.try_emplace(t);
  if (!inserted && !tree_eq(*at, t)) duplicated(operand_name(t));
}

void CheckDuplicates::check(const Expression& expression) { walk(expression, *this); }

Status CheckDuplicates::ensure() const {
  if (duplicates_.empty()) return ok_status();
  std::string message = "Duplicated name -- different variables share the same name(s): ";
  for (std::size_t k = 0; k < duplicates_.size(); ++k) {
    if (k > 0) message += ", ";
    message += duplicates_[k];
  }
  return Error::modeling(std::move(message));
}

Status check_duplicates(NameMap names, const Expression& expression) {
  CheckDuplicates check(std::move(names));
  check.check(expression);
  return check.ensure();
}

Status check_duplicates_constraint(NameMap names, const Expression& left, const Expression& right) {
  CheckDuplicates check(std::move(names));
  return check_constraint_sides(check, left, right);
}

Status check_constraint_sides(CheckDuplicates& check, const Expression& left, const Expression& right) {
  check.check(left);
  if (Status s = check.ensure(); !s.ok()) return s;
  check.check(right);
  return check.ensure();
}

}  // namespace tw
