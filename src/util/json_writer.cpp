/*
 * Appends JSON fragments to a caller's string: quoted and escaped strings, numbers, and null for a
 * missing or non-finite float. append_key writes an object key, with the comma that separates it
 * from the entry before it. Each call only appends, so a writer builds a record by calling these
 * in field order and passes first=true to append_key only for the first field.
 */
#include "util/json_writer.hpp"

#include <cmath>

#include "util/float_text.hpp"

namespace tw::json {

void append_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_json_float_text(out, value);
}

void append_optional_f64(std::string& out, const std::optional<double>& value) {
  if (value) {
    append_f64(out, *value);
  } else {
    out += "null";
  }
}

void append_u64(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void append_key(std::string& out, std::string_view name, bool first) {
  if (!first) out += ',';
  append_string(out, name);
  out += ':';
}

}  // namespace tw::json
