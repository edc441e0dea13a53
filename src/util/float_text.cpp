#include "util/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/float_cast.hpp"

namespace tw {

namespace {

// The shortest round-trip digits of a finite double without sign or point,
// and the decimal exponent of the first digit: 250.0 is {"25", 2}.
struct Digits {
  bool negative;
  std::string digits;
  int exponent;
};

Digits shortest_digits(double value) {
  // The shortest round-trip form is only available in scientific or general
  // layout; fixed layout with no precision prints the exact binary value
  // (2**63 would come out as 9223372036854775808), so take the digits from
  // the scientific form and place the point ourselves.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  Digits out{std::signbit(value), {}, 0};
  if (out.negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  out.digits.reserve(e_pos);
  for (char c : sci.substr(0, e_pos))
    if (c != '.') out.digits += c;
  out.exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  return out;
}

bool append_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

// Positional; `point_zero` keeps ".0" on whole numbers.
void append_positional(std::string& out, const Digits& d, bool point_zero) {
  if (d.negative) out += '-';
  if (d.exponent >= 0) {
    std::size_t int_len = static_cast<std::size_t>(d.exponent) + 1;
    if (d.digits.size() <= int_len) {
      out += d.digits;
      out.append(int_len - d.digits.size(), '0');
      if (point_zero) out += ".0";
    } else {
      out.append(d.digits, 0, int_len);
      out += '.';
      out.append(d.digits, int_len, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
}

// Positional with a point while zero or in [lower, 1e16), else exponent form.
void append_point_or_exponent(std::string& out, double value, double lower) {
  if (append_special(out, value)) return;
  Digits d = shortest_digits(value);
  double magnitude = std::fabs(value);
  if (magnitude == 0.0 || (magnitude >= lower && magnitude < 1e16)) {
    append_positional(out, d, true);
    return;
  }
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
  out += 'e';
  out += std::to_string(d.exponent);
}

}  // namespace

void append_float_text(std::string& out, double value) {
  if (append_special(out, value)) return;
  append_positional(out, shortest_digits(value), false);
}

std::string float_text(double value) {
  std::string out;
  append_float_text(out, value);
  return out;
}

std::string exact_whole_float_text(double value) {
  if (!std::isfinite(value) || value != std::trunc(value)) return float_text(value);
  // The fixed layout without a precision writes a whole double's exact
  // digits (1e308 has 309 of them).
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

void append_sample_float_text(std::string& out, double value) { append_point_or_exponent(out, value, 1e-4); }

std::string sample_float_text(double value) {
  std::string out;
  append_sample_float_text(out, value);
  return out;
}

void append_json_float_text(std::string& out, double value) { append_point_or_exponent(out, value, 1e-5); }

std::string json_float_text(double value) {
  std::string out;
  append_json_float_text(out, value);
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

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
  } else if (std::trunc(value) == value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, saturating_trunc<std::int64_t>(value));
    out.append(digits, end.ptr);
  } else {
    append_json_float_text(out, value);
  }
}

std::string json_number(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

}  // namespace tw
