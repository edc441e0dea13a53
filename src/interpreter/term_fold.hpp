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

// A linear function open to additions, as a running sum keeps it: present
// terms by id; terms taken over without an addition are listed until the
// next addition, which prunes them.
struct LinearPart {
  std::unordered_map<std::uint64_t, double> terms;
  std::vector<std::uint64_t> unpruned;
  double constant = 0.0;
  void take_over(const qeld::v1::Linear& f);
  // This + f: the terms of this pruned, then f's added one by one.
  void add(const qeld::v1::Linear& f);
  bool empty() const noexcept { return terms.empty() && constant == 0.0; }
  qeld::v1::Linear finish() const;
};

// A sum of functions, folded from the constant 0.0 with the result that
// adding them one by one gives, for sums of sums: the operands of a sum
// over an element are the results of the sum inside it. Entries are kept as
// records and merged once at the end instead of in a map at every step.
// Constants and quadratic functions are folded here; the first operand of
// any other form ends the fold (take() is then false), and the caller goes
// on from finish() with the general addition.
class QuadraticFold {
 public:
  bool take(qeld::v1::Function& term);
  // A product of two variables: one entry at most, and a linear part.
  void take(const SimpleProduct& term);
  // The operand that `inner`'s finish() would give, taken without building
  // it: its entries move over as one sorted run.
  void take(QuadraticFold&& inner);
  qeld::v1::Function finish() &&;

 private:
  struct Record {
    std::uint64_t row;
    std::uint64_t column;
    double value;
    bool taken_over;
  };
  void add_constant(double c);
  void step(bool take_over, const qeld::v1::Linear* part);

  // Sorts the records by key, keeping arrival order within a key.
  void sort_records();
  // Sorts the records, sums them by key and calls emit(row, column, value)
  // for each present entry, in key order, with the value finish() gives it.
  template <class Emit>
  void reduce(Emit emit);

  bool quadratic_ = false;
  double constant_ = 0.0;
  // Where each operand's records start; those of a canonical quadratic are
  // one sorted run. Empty once a record arrives on its own.
  std::vector<std::size_t> runs_;
  bool runs_valid_ = true;
  bool added_after_take_over_ = false;
  std::vector<Record> records_;
  std::optional<LinearPart> part_;
};

class TermFold {
 public:
  explicit TermFold(qeld::v1::Form form) : form_(form) {}
  void add(const SimpleProduct& term);
  qeld::v1::Function finish() &&;
  // The fold of a quadratic form, for a sum of sums to take whole.
  QuadraticFold take_quadratic() && { return std::move(quadratic_); }

 private:
  // A linear term; the first term's is taken whole.
  struct Record {
    std::uint64_t id;
    double value;
    bool taken_over;
  };
  qeld::v1::Form form_;
  std::uint64_t count_ = 0;
  double constant_ = 0.0;
  std::vector<Record> records_;
  QuadraticFold quadratic_;
};

}  // namespace tw
