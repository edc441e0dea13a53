#include "util/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tw {

void append_float_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest round-trip form is only available in scientific or general
  // layout; fixed layout with no precision prints the exact binary value
  // (2**63 would come out as 9223372036854775808), so take the digits from
  // the scientific form and place the point ourselves.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (std::signbit(value)) {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  digits.reserve(e_pos);
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  if (exponent >= 0) {
    std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

std::string float_text(double value) {
  std::string out;
  append_float_text(out, value);
  return out;
}

void append_float_literal_text(std::string& out, double value) {
  std::size_t start = out.size();
  append_float_text(out, value);
  if (std::isfinite(value) && out.find('.', start) == std::string::npos) out += ".0";
}

std::string float_literal_text(double value) {
  std::string out;
  append_float_literal_text(out, value);
  return out;
}

}  // namespace tw
