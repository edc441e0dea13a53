/*
 * Sums, compares, merges and formats the three timing records declared in time.hpp. Each operation
 * walks the fixed-size field arrays by position, so a field's index is what pairs values across
 * two records. The text forms take their printed names from kSolvingTimeFields and
 * kSystemTimeFields by the same index, so names and values stay aligned only while those tables
 * and the arrays keep one order.
 */
#include "sample_set/time.hpp"

#include "util/float_text.hpp"

namespace tw {

double total(const PySolvingTime& time) {
  // Starting from the first field, not 0.0, still adds left to right. For example, fields 1, 2, 0,
  // 0, 0, 0 give 3.
  double sum = time.fields[0];
  for (std::size_t i = 1; i < time.fields.size(); ++i) sum += time.fields[i];
  return sum;
}

double total(const PyMeasuringTime& time) {
  double sum = total(time.solving_time);
  // Absent system times add nothing, so a record whose system times are all absent totals the same
  // as its solving times.
  for (const std::optional<double>& field : time.system_time.fields) {
    if (field) sum += *field;
  }
  return sum;
}

bool operator==(const PySolvingTime& a, const PySolvingTime& b) {
  // The test is !(x == y), so a NaN field makes two records unequal, even when both hold NaN.
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    if (!(a.fields[i] == b.fields[i])) return false;
  }
  return true;
}

bool operator==(const PySystemTime& a, const PySystemTime& b) {
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const auto &x = a.fields[i], &y = b.fields[i];
    // An absent field matches only an absent field; present fields are compared as doubles.
    if (x.has_value() != y.has_value() || (x && !(*x == *y))) return false;
  }
  return true;
}

bool operator==(const PyMeasuringTime& a, const PyMeasuringTime& b) {
  return a.solving_time == b.solving_time && a.system_time == b.system_time;
}

PyMeasuringTime merge(const PyMeasuringTime& a, const PyMeasuringTime& b) {
  PyMeasuringTime out;
  for (std::size_t i = 0; i < out.solving_time.fields.size(); ++i) {
    out.solving_time.fields[i] = a.solving_time.fields[i] + b.solving_time.fields[i];
  }
  for (std::size_t i = 0; i < out.system_time.fields.size(); ++i) {
    const auto &x = a.system_time.fields[i], &y = b.system_time.fields[i];
    // For example, 1 and 2 give 3, 2 and absent give 2, and absent and absent stay absent.
    out.system_time.fields[i] = x && y ? std::optional<double>(*x + *y) : x ? x : y;
  }
  return out;
}

void append_text(std::string& out, const PySolvingTime& time) {
  out += "SolvingTime(";
  for (std::size_t i = 0; i < time.fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += kSolvingTimeFields[i];
    out += '=';
    append_float_text(out, time.fields[i]);
  }
  out += ')';
}

void append_text(std::string& out, const PySystemTime& time) {
  out += "SystemTime(";
  for (std::size_t i = 0; i < time.fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += kSystemTimeFields[i];
    out += '=';
    if (time.fields[i]) {
      append_float_text(out, *time.fields[i]);
    } else {
      out += "None";
    }
  }
  out += ')';
}

void append_text(std::string& out, const PyMeasuringTime& time) {
  out += "MeasuringTime(solving_time=";
  append_text(out, time.solving_time);
  out += ", system_time=";
  append_text(out, time.system_time);
  out += ')';
}

}  // namespace tw
