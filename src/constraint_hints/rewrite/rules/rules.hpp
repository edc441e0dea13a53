/*
 * Names the rewrite and runner types over detector terms with TermAnalysis, and gives
 * detector_rules, which returns a function-local static vector.
 */
#pragma once
// TEMPORARY STUB - not to be committed
#include <vector>
#include "constraint_hints/rewrite/analysis/term_analysis.hpp"
#include "egraph/runner.hpp"
namespace tw::ast {
using DetectorRewrite = egraph::Rewrite<DetectorTerm, TermAnalysis>;
using DetectorRunner = egraph::Runner<DetectorTerm, TermAnalysis>;
inline const std::vector<DetectorRewrite>& detector_rules() { static std::vector<DetectorRewrite> r; return r; }
}
