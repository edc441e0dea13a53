#include "model/expression/operand/decision_var/decision_var.hpp"

#include "model/expression/operand/data_type.hpp"

namespace tw {

namespace {
constexpr const char* kWords[] = {"Binary", "Integer", "Continuous", "SemiInteger", "SemiContinuous"};
}

const char* kind_word(DecisionVarKind kind) noexcept { return kWords[static_cast<int>(kind)]; }

Result<DecisionVarKind> decision_var_kind_from_str(std::string_view text) {
  for (int k = 0; k < 5; ++k)
    if (text == kWords[k]) return static_cast<DecisionVarKind>(k);
  return Error::value(
      "Unknown decision variable kind; expected `Binary', `Integer', `Continuous', `SemiInteger', or "
      "`SemiContinuous', but got: " +
      debug_quoted(text));
}

}  // namespace tw
