#pragma once
// A substitution: the class bound to each pattern variable of one match.
// Variables are small numbers given by the variable table of a rule, in the
// order of their first occurrence in the searcher.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "egraph/id.hpp"
#include "error/error.hpp"

namespace tw::egraph {

using Var = std::uint8_t;

// Patterns are fixed texts with a handful of variables; a fixed bound keeps
// a substitution a plain value that costs no allocation per match.
inline constexpr std::size_t kMaxVars = 16;

class Subst {
 public:
  Subst() { ids_.fill(kNoId); }
  Id operator[](Var v) const noexcept { return ids_[v]; }
  void bind(Var v, Id id) noexcept { ids_[v] = id; }
  // The bindings of variables 0 to kMaxVars - 1, in order.
  const Id* data() const noexcept { return ids_.data(); }
  friend bool operator==(const Subst&, const Subst&) = default;

 private:
  std::array<Id, kMaxVars> ids_;
};

// The names of the variables of one rule (searcher and applier share it).
class VarTable {
 public:
  // The number of `name` ("?x"), adding it when `may_add`; fails when the
  // name is new and may not be added, or when the table is full.
  Result<Var> var(std::string_view name, bool may_add) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<Var>(i);
    if (!may_add) return Error::value("pattern variable " + std::string(name) + " is not bound by the searcher");
    if (names_.size() == kMaxVars) return Error::value("too many pattern variables");
    names_.emplace_back(name);
    return static_cast<Var>(names_.size() - 1);
  }
  // The number of a variable the table holds; fails for an unknown name.
  Result<Var> find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<Var>(i);
    return Error::value("unknown pattern variable " + std::string(name));
  }
  const std::vector<std::string>& names() const noexcept { return names_; }

 private:
  std::vector<std::string> names_;
};

}  // namespace tw::egraph
