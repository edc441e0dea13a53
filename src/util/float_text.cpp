#include "util/float_text.hpp"

#include <charconv>
#include <cmath>

#include "util/float_cast.hpp"

namespace tw {

namespace {

// The shortest round-trip digits of a finite, non-negative double and the
// decimal exponent of the first digit: 123.5 is ("1235", 2).
// std::to_chars gives the shortest form only in scientific or general
// layout (fixed layout without a precision prints the exact binary value,
// 2**63 as 9223372036854775808), so the digits are taken from the
// scientific form and every layout places the point itself.
struct Digits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

Digits shortest_digits(double magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p != res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exponent);
  return d;
}

bool append_special(std::string& out, double value, const char* nan) {
  if (std::isnan(value)) {
    out += nan;
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

void append_positional(std::string& out, const Digits& d, bool force_fraction) {
  if (d.exponent >= 0) {
    auto int_len = d.exponent + 1;
    if (d.count <= int_len) {
      out.append(d.digits, static_cast<std::size_t>(d.count));
      out.append(static_cast<std::size_t>(int_len - d.count), '0');
      if (force_fraction) out += ".0";
    } else {
      out.append(d.digits, static_cast<std::size_t>(int_len));
      out += '.';
      out.append(d.digits + int_len, static_cast<std::size_t>(d.count - int_len));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
  }
}

// "1e16", "1.5e-5": the first digit, the others after a point, the exponent
// without a plus sign or leading zeros.
void append_exponent_form(std::string& out, const Digits& d) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out += 'e';
  out += std::to_string(d.exponent);
}

template <void (*Append)(std::string&, double)>
std::string text_of(double value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace

void append_float_text(std::string& out, double value) {
  if (append_special(out, value, "NaN")) return;
  if (std::signbit(value)) out += '-';
  append_positional(out, shortest_digits(std::fabs(value)), false);
}

std::string float_text(double value) { return text_of<append_float_text>(value); }

void append_debug_float_text(std::string& out, double value) {
  if (append_special(out, value, "NaN")) return;
  if (std::signbit(value)) out += '-';
  double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  Digits d = shortest_digits(magnitude);
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    append_exponent_form(out, d);
  } else {
    append_positional(out, d, true);
  }
}

std::string debug_float_text(double value) { return text_of<append_debug_float_text>(value); }

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::trunc(value) == value) {
    out += std::to_string(saturating_trunc<std::int64_t>(value));
    return;
  }
  // Not whole, so below 2**52 in magnitude: only small magnitudes take an
  // exponent. The switch sits at 1e-5: 0.00001234 stays positional, 1e-7
  // does not.
  if (std::signbit(value)) out += '-';
  double magnitude = std::fabs(value);
  Digits d = shortest_digits(magnitude);
  if (magnitude < 1e-5) {
    append_exponent_form(out, d);
  } else {
    append_positional(out, d, false);
  }
}

std::string json_number(double value) { return text_of<append_json_number>(value); }

std::optional<double> parse_float_text(std::string_view text) {
  // from_chars takes no '+' and reads "nan(...)" payloads; neither belongs
  // to the accepted forms, so the sign is taken here and parentheses refused.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  }
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tw
