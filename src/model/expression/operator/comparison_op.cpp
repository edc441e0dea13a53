#include "model/expression/operator/comparison_op.hpp"

#include "model/expression/operand/data_type.hpp"

namespace tw {

Result<ComparisonOpKind> comparison_kind_from_str(std::string_view text) {
  static constexpr const char* kTexts[] = {"[=]", "[!=]", "[<]", "[<=]", "[>]", "[>=]"};
  for (int k = 0; k < 6; ++k)
    if (text == kTexts[k]) return static_cast<ComparisonOpKind>(k);
  return Error::value("Could not parse: " + debug_quoted(text) + "; expected: " +
                      debug_quoted("[=], [!=], [<], [<=], [>], [>=]"));
}

}  // namespace tw
