#include "model/expression/operand/data_type.hpp"

#include <cstdio>

namespace tw {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

const char* data_type_word(PyDataType type) noexcept { return type == PyDataType::Float ? "FLOAT" : "INTEGER"; }

Result<PyDataType> data_type_from_str(std::string_view text) {
  if (text == "FLOAT") return PyDataType::Float;
  if (text == "INTEGER") return PyDataType::Integer;
  // Matching is exact, so "float" fails, and the message shows the input quoted.
  return Error::value("Could not parse: " + debug_quoted(text) + "; expected: \"FLOAT, INTEGER\"");
}

}  // namespace tw
