/*
 * Gives each ConstraintSense its enumerator name as debug text; a value outside the enum also gets
 * "Equal".
 */
#include "model/sense.hpp"

namespace tw {

const char* debug_text(ConstraintSense sense) noexcept {
  switch (sense) {
    case ConstraintSense::Equal: return "Equal";
    case ConstraintSense::LessThanEq: return "LessThanEq";
    case ConstraintSense::GreaterThanEq: return "GreaterThanEq";
  }
  return "Equal";
}

}  // namespace tw
