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
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qeld/v1/function.hpp"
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

// Inline: run once or twice per term of the sums being folded.
inline void SimpleProduct::times_number(double s) {
  switch (form) {
    case qeld::v1::Form::Constant: constant = constant * s; return;
    case qeld::v1::Form::Linear:
    case qeld::v1::Form::Quadratic:
      // Scaling by zero empties the form (a quadratic keeps a present, empty
      // linear part); otherwise every number is scaled, nothing pruned.
      if (s == 0.0) {
        has_term = has_entry = false;
        constant = 0.0;
        return;
      }
      term_coefficient *= s;
      value *= s;
      constant *= s;
      return;
    default: return;
  }
}

inline bool SimpleProduct::times_variable(std::uint64_t id) {
  switch (form) {
    case qeld::v1::Form::Constant: {
      // The constant scales the variable's single term.
      const double p = constant;
      form = qeld::v1::Form::Linear;
      has_term = p != 0.0;
      term_id = id;
      term_coefficient = 1.0 * p;
      constant = p == 0.0 ? 0.0 : 0.0 * p;
      return true;
    }
    case qeld::v1::Form::Linear: {
      // The product of two linear functions, the variable's having the
      // constant 0.0: its one entry, summed from 0.0, and a linear part of
      // the variable's term scaled by this constant.
      const double c = constant;
      form = qeld::v1::Form::Quadratic;
      has_entry = has_term;
      row = std::min(term_id, id);
      column = std::max(term_id, id);
      value = 0.0 + term_coefficient * 1.0;
      const double part = 0.0 + 1.0 * c;
      has_term = c != 0.0 && !qeld::v1::is_pruned(part);
      term_id = id;
      term_coefficient = part;
      constant = c * 0.0;
      return true;
    }
    default: return false;
  }
}

// A linear function open to additions, as a running sum keeps it: present
// terms by id; terms taken over without an addition are listed until the
// next addition, which prunes them.
struct LinearPart {
  std::unordered_map<std::uint64_t, double> terms;
  std::vector<std::uint64_t> unpruned;
  double constant = 0.0;
  void take_over(const qeld::v1::Linear& f);
  // Drops the terms taken over that an addition would prune.
  void prune_unpruned();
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
//
// A fold made for a parent (a sum inside a sum of sums) is an instance of
// the parent's nest: its records go straight into the store the whole nest
// shares, in arrival order, tagged with their instance, and nothing is
// merged when it is taken. The fold that finishes merges its nest once:
// records sorted by key, arrival order kept within a key, each key summed
// by the nest's own grouping, so every level rounds and prunes as adding
// its operands' finished results one by one would.
class QuadraticFold {
 public:
  QuadraticFold() = default;
  // A fold whose result `parent` takes with take(QuadraticFold&&); the
  // parent takes nothing else between making it and taking it (or dropping
  // it, or going on from its finish()).
  explicit QuadraticFold(QuadraticFold& parent);
  QuadraticFold(QuadraticFold&&) noexcept = default;
  QuadraticFold& operator=(QuadraticFold&&) = delete;
  // A fold dropped unfinished and untaken leaves the nest as if it had
  // never been made.
  ~QuadraticFold();

  bool take(qeld::v1::Function& term);
  // A product of two variables: one entry at most, and a linear part.
  void take(const SimpleProduct& term);
  // The operand that `inner`'s finish() would give, taken without building
  // it; an inner fold of this fold's nest hands over nothing but its tag.
  void take(QuadraticFold&& inner);
  qeld::v1::Function finish() &&;
  // About how many more records the nest will take: room made once.
  void expect(std::size_t more);

 private:
  struct Store;
  void add_constant(double c);
  void step(bool take_over, const qeld::v1::Linear* part);
  // The part made present, with no terms and the constant 0.0.
  LinearPart& open_part();
  // The store, made at first use.
  inline Store& store();
  Store& new_store();
  // Inline, and defined where used alone: once per term.
  inline void push(std::uint64_t row, std::uint64_t column, double value, bool take_over);
  inline void take_product(const SimpleProduct& term);
  friend class TermFold;
  // Merges the records of this fold's instance and the instances inside
  // it and appends each present entry to `out`, in key order, with the
  // value finish() gives it.
  void reduce(qeld::v1::Quadratic& out);
  // Drops this fold's instance, the instances made after it and their
  // records, unless the nest has dropped them already.
  void release() noexcept;

  bool quadratic_ = false;
  double constant_ = 0.0;
  bool added_after_take_over_ = false;
  // The linear part, when present; kept when absent, so that a part that
  // comes and goes at every operand costs no allocation.
  LinearPart part_;
  bool has_part_ = false;
  std::shared_ptr<Store> store_;
  std::uint32_t instance_ = 0;
  std::uint64_t serial_ = 0;
};

class TermFold {
  // A linear term; the first term's is taken whole.
  struct Record {
    std::uint64_t id;
    double value;
    bool taken_over;
  };

 public:
  // The room a linear fold works in, kept by the caller from one fold to
  // the next: a sum per constraint would otherwise grow its lists afresh.
  class Buffers {
    friend class TermFold;
    std::vector<Record> records;
    std::vector<std::uint64_t> keys;
  };

  // A fold of the quadratic form made for `parent` joins its nest; a
  // linear fold works in `buffers` when given, which it empties first.
  explicit TermFold(qeld::v1::Form form, QuadraticFold* parent = nullptr, Buffers* buffers = nullptr)
      : form_(form),
        buffers_(buffers != nullptr ? *buffers : own_),
        quadratic_(parent != nullptr && form == qeld::v1::Form::Quadratic ? QuadraticFold(*parent) : QuadraticFold()) {
    buffers_.records.clear();
  }
  TermFold(const TermFold&) = delete;
  TermFold& operator=(const TermFold&) = delete;
  // Inline for the linear form, the commonest: once per term.
  void add(const SimpleProduct& term) {
    if (form_ != qeld::v1::Form::Linear) return add_other(term);
    // The constant 0.0 takes the first term whole; the next addition adds
    // (and prunes) its term again, so it only stays unpruned alone.
    const bool first = count_++ == 0;
    constant_ = first ? term.constant + 0.0 : constant_ + term.constant;
    if (term.has_term) buffers_.records.push_back({term.term_id, term.term_coefficient, first});
  }
  qeld::v1::Function finish() &&;
  // The fold of a quadratic form, for a sum of sums to take whole.
  QuadraticFold take_quadratic() && { return std::move(quadratic_); }

 private:
  void add_other(const SimpleProduct& term);
  qeld::v1::Form form_;
  std::uint64_t count_ = 0;
  double constant_ = 0.0;
  Buffers own_;
  Buffers& buffers_;
  QuadraticFold quadratic_;
};

}  // namespace tw
