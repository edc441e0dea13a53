#pragma once
// Sums of simple terms without a Function per term.
//
// The inner loop of evaluation is a sum, over an element's values, of a
// product of numbers and at most two decision variables (a coefficient
// times x[i], d[i, j] * x[i, t] * x[j, t + 1]). Folding Function values one
// at a time costs several allocations per term, so such a sum is folded
// here instead: SimpleProduct gives the term exactly as the function
// product would (from the constant 1.0, factor by factor), and TermFold
// gives the result that adding those terms one by one to the constant 0.0
// would give, bit for bit: the same pruned entries (a term taken over whole
// is not pruned until the next addition touches it), the same -0.0 turned
// 0.0, the same presence of a quadratic's linear part, the same orders.
// The terms of one sum all have one form, since the number of decision
// variables in the product fixes it.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qeld/v1/messages.hpp"

namespace tw {

struct SimpleProduct {
  qeld::v1::Form form = qeld::v1::Form::Constant;
  // Constant: the value. Linear and quadratic: the (part's) constant.
  double constant = 1.0;
  // Linear: its term; quadratic: the term of its linear part.
  bool has_term = false;
  std::uint64_t term_id = 0;
  double term_coefficient = 0.0;
  // Quadratic: its entry.
  bool has_entry = false;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  double value = 0.0;

  // The product times a number.
  void times_number(double s);
  // The product times the variable `id`; false when the result would be
  // beyond quadratic.
  bool times_variable(std::uint64_t id);
};

class TermFold {
 public:
  explicit TermFold(qeld::v1::Form form) : form_(form) {}
  void add(const SimpleProduct& term);
  qeld::v1::Function finish() &&;

 private:
  struct Record {
    std::uint64_t first;
    std::uint64_t second;
    double value;
    bool taken_over;  // from the first term, which the sum takes whole
  };
  // A linear part open to additions: present terms by id, those taken over
  // without an addition listed until the next addition prunes them.
  struct LinearPart {
    std::unordered_map<std::uint64_t, double> terms;
    std::vector<std::uint64_t> unpruned;
    double constant = 0.0;
    void take_over(const SimpleProduct& term);
    void add(const SimpleProduct& term);
    qeld::v1::Linear finish() const;
  };

  qeld::v1::Form form_;
  std::uint64_t count_ = 0;
  double constant_ = 0.0;
  std::vector<Record> records_;
  std::optional<LinearPart> part_;
};

}  // namespace tw
