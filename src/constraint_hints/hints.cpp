/*
 * Deduplicates requested hint names and maps each name to its detector function. A constraint is
 * then offered to every detector in turn, and any one-hot record found is appended to the
 * collected hints.
 */
#include "constraint_hints/hints.hpp"

#include <algorithm>

#include "constraint_hints/rewrite/one_hot/one_hot.hpp"

namespace tw {

std::vector<HintName> distinct_hint_names(const std::vector<HintName>& names) {
  std::vector<HintName> out;
  for (HintName n : names)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

HintDetector detector_of(HintName name) noexcept {
  switch (name) {
    case HintName::OneHot: return detect_one_hot;
  }
  // Reached only for a value outside the enum; it falls back to the one-hot detector.
  return detect_one_hot;
}

ConstraintHintDetector::ConstraintHintDetector(const std::vector<HintName>& names) {
  for (HintName n : distinct_hint_names(names)) detectors_.push_back(detector_of(n));
}

void ConstraintHintDetector::offer(const PyConstraint& constraint) {
  for (HintDetector detect : detectors_) {
    if (std::optional<OneHotParams> found = detect(constraint)) hints_.one_hot.push_back(std::move(*found));
  }
}

}  // namespace tw
