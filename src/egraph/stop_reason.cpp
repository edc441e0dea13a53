/*
 * Maps each stop reason to a short text for output; a value outside the enumeration gives an empty
 * string.
 */
#include "egraph/stop_reason.hpp"

namespace tw::egraph {

const char* stop_reason_text(StopReason reason) noexcept {
  switch (reason) {
    case StopReason::Saturated:
      return "saturated";
    case StopReason::IterationLimit:
      return "iteration limit";
    case StopReason::NodeLimit:
      return "node limit";
    case StopReason::TimeLimit:
      return "time limit";
  }
  return "";
}

}  // namespace tw::egraph
