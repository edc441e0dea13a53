#pragma once
// The operands a problem holds under each placeholder or decision-variable
// name, kept up to date as the problem grows so that adding an item checks
// its names without walking the whole problem again.
//
// For each name the index keeps, per part of the problem that uses the name
// (the objective, a constraint, a penalty term), the first operand of that
// name met in the part. Parts are ordered as the problem's walk meets them,
// so the first part of a name gives the operand that collecting over the
// whole problem would keep; leaving out the part an item replaces gives the
// operand that collecting over the other parts would keep.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/expression/visit/check_names.hpp"

namespace tw {

class NamedOperandIndex {
 public:
  enum class Section : std::uint8_t { Objective = 0, Constraint = 1, PenaltyTerm = 2 };
  struct Part {
    Section section;
    std::string name;  // empty for the objective
    friend auto operator<=>(const Part&, const Part&) = default;
  };

  // Records the operands of `expressions` as the part's. A name the part
  // already has keeps its operand: the objective grows by additions, each
  // of which was checked to agree with what the objective held, so the
  // operand kept and the one a fresh walk would meet first agree.
  void add(const Part& part, const std::vector<const Expression*>& expressions);
  // The same with the operands already collected from the part's
  // expressions (collect_named_operands).
  void add(const Part& part, const NameMap& operands);
  // Forgets the part's operands; `expressions` are the part's own.
  void remove(const Part& part, const std::vector<const Expression*>& expressions);

  // The name map that checking expressions against the problem starts
  // from, given the operands collected from them (collect_named_operands),
  // with the part `replaced` (if any) left out. It holds only the names the
  // expressions use, the only ones the check looks up.
  NameMap names_for(const NameMap& operands, const Part* replaced) const;

 private:
  std::unordered_map<std::string, std::map<Part, Expression>> by_name_;
};

}  // namespace tw
