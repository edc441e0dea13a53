#pragma once
// The decision variables of a problem, by kind, for its LaTeX table.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/expression/expression.hpp"

namespace tw {

// One ordered set per kind, in DecisionVarKind order. Within a kind the
// variables are ordered by number of dimensions, then by name (byte-wise);
// two with the same dimensions and name are one entry, the first met.
struct DecisionVars {
  using Key = std::pair<std::uint64_t, std::string>;
  std::array<std::map<Key, Expression>, 5> by_kind;
};

// Visits `expressions` in order: a problem passes its objective, then the
// left and right side of each constraint in name order, then the expression
// of each custom penalty term in name order. Elements and array lengths are
// not entered, nor are the shapes and bounds of the variables found.
DecisionVars extract_decision_vars(const std::vector<const Expression*>& expressions);

}  // namespace tw
