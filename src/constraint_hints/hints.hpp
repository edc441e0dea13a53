#pragma once
// What the interpreter and the hint detectors share: the names of the hint
// kinds a caller may ask for, the record a detector returns for one
// recognised one-hot constraint, and the collector that offers constraints
// to the detectors of one evaluation.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/constraint.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw {

enum class HintName : std::uint8_t { OneHot };

// The names in their first-seen order, each once.
std::vector<HintName> distinct_hint_names(const std::vector<HintName>& names);

// A decision variable standing for itself.
struct BareVar {
  Expression decision_var;  // a DecisionVar node
};

// The entries decision_var[subscripts] for every combination of the index
// elements over their sets (the first varying slowest) for which the
// condition holds.
struct SubscriptedVars {
  Expression decision_var;  // a DecisionVar node
  SubscriptList subscripts;
  std::vector<Expression> indices;  // Element nodes
  std::optional<ConditionalExpr> condition;
};

using Vars = std::variant<BareVar, SubscriptedVars>;

struct OneHotParams {
  std::string name;
  std::vector<Vars> vars;
  ForallList forall;
};

struct ConstraintHints {
  std::vector<OneHotParams> one_hot;
};

// A detector never fails: it recognises the constraint or gives nothing.
using HintDetector = std::optional<OneHotParams> (*)(const PyConstraint&);
HintDetector detector_of(HintName name) noexcept;

// Offers constraints to the detectors of a list of hint names, in list
// order, and keeps what they find in the order found.
class ConstraintHintDetector {
 public:
  explicit ConstraintHintDetector(const std::vector<HintName>& names);
  void offer(const PyConstraint& constraint);
  ConstraintHints& hints() noexcept { return hints_; }

 private:
  std::vector<HintDetector> detectors_;
  ConstraintHints hints_;
};

}  // namespace tw
