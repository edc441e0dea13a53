#include "interpreter/linear_fold.hpp"

#include <algorithm>

#include "qeld/v1/function.hpp"

namespace tw {

using qeld::v1::Form;
using qeld::v1::Function;
using qeld::v1::Term;

void LinearFold::add_linear_constant(double constant) noexcept {
  // A linear operand added to a constant keeps its own constant on the
  // left; added to a linear function, the running constant is the left.
  constant_ = linear_ ? constant_ + constant : constant + constant_;
  linear_ = true;
  ++linear_operands_;
}

void LinearFold::add_single(bool has_term, std::uint64_t id, double coefficient, double constant) {
  add_linear_constant(constant);
  if (has_term) records_.push_back(Term{id, coefficient});
}

bool LinearFold::take(Function& term) {
  switch (term.form()) {
    case Form::Constant: add_constant(term.as_constant()); return true;
    case Form::Linear: {
      qeld::v1::Linear& l = term.as_linear();
      add_linear_constant(l.constant);
      // Into no records, the operand's list becomes the records whole,
      // with no copy.
      if (records_.empty()) {
        records_.swap(l.terms);
      } else {
        records_.insert(records_.end(), l.terms.begin(), l.terms.end());
      }
      return true;
    }
    default: return false;
  }
}

Function LinearFold::finish() {
  if (!linear_) return Function::constant(constant_);
  qeld::v1::Linear out;
  out.constant = constant_;
  if (linear_operands_ == 1) {
    out.terms = std::move(records_);
    return Function::linear(std::move(out));
  }
  // Stable: the values of one id are summed in arrival order. The lists
  // are short, so an insertion sort, which allocates nothing.
  auto before = [](const Term& a, const Term& b) { return a.id < b.id; };
  if (records_.size() > 32) {
    std::stable_sort(records_.begin(), records_.end(), before);
  } else {
    for (std::size_t i = 1; i < records_.size(); ++i) {
      const Term item = records_[i];
      std::size_t j = i;
      for (; j > 0 && before(item, records_[j - 1]); --j) records_[j] = records_[j - 1];
      records_[j] = item;
    }
  }
  out.terms.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size();) {
    bool present = false;
    double sum = 0.0;
    std::size_t end = i;
    for (; end < records_.size() && records_[end].id == records_[i].id; ++end) {
      sum = (present ? sum : 0.0) + records_[end].coefficient;
      present = !qeld::v1::is_pruned(sum);
    }
    if (present) out.terms.push_back(Term{records_[i].id, sum});
    i = end;
  }
  return Function::linear(std::move(out));
}

}  // namespace tw
