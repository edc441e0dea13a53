#include "interpreter/term_fold.hpp"

#include <algorithm>

#include "qeld/v1/function.hpp"

namespace tw {

using qeld::v1::Form;

void SimpleProduct::times_number(double s) {
  switch (form) {
    case Form::Constant: constant = constant * s; return;
    case Form::Linear:
    case Form::Quadratic:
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

bool SimpleProduct::times_variable(std::uint64_t id) {
  switch (form) {
    case Form::Constant: {
      // The constant scales the variable's single term.
      const double p = constant;
      form = Form::Linear;
      has_term = p != 0.0;
      term_id = id;
      term_coefficient = 1.0 * p;
      constant = p == 0.0 ? 0.0 : 0.0 * p;
      return true;
    }
    case Form::Linear: {
      // The product of two linear functions, the variable's having the
      // constant 0.0: its one entry, summed from 0.0, and a linear part of
      // the variable's term scaled by this constant.
      const double c = constant;
      form = Form::Quadratic;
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

void TermFold::LinearPart::take_over(const SimpleProduct& term) {
  terms.clear();
  unpruned.clear();
  constant = term.constant;
  if (term.has_term) {
    terms.emplace(term.term_id, term.term_coefficient);
    unpruned.push_back(term.term_id);
  }
}

void TermFold::LinearPart::add(const SimpleProduct& term) {
  for (std::uint64_t id : unpruned) {
    auto found = terms.find(id);
    if (found != terms.end() && qeld::v1::is_pruned(found->second)) terms.erase(found);
  }
  unpruned.clear();
  if (term.has_term) {
    auto [at, fresh] = terms.try_emplace(term.term_id, 0.0);
    at->second = (fresh ? 0.0 : at->second) + term.term_coefficient;
    if (qeld::v1::is_pruned(at->second)) terms.erase(at);
  }
  constant += term.constant;
}

qeld::v1::Linear TermFold::LinearPart::finish() const {
  qeld::v1::Linear out;
  out.constant = constant;
  out.terms.reserve(terms.size());
  for (const auto& [id, c] : terms) out.terms.push_back(qeld::v1::Term{id, c});
  std::sort(out.terms.begin(), out.terms.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

void TermFold::add(const SimpleProduct& term) {
  const bool first = count_++ == 0;
  switch (form_) {
    case Form::Constant: constant_ = constant_ + term.constant; return;
    case Form::Linear:
      // The constant 0.0 takes the first term whole; later additions add
      // (and prune) every term again, so only the first is special.
      constant_ = first ? term.constant + 0.0 : constant_ + term.constant;
      if (term.has_term) records_.push_back({term.term_id, 0, term.term_coefficient, first});
      return;
    case Form::Quadratic:
      if (term.has_entry) records_.push_back({term.row, term.column, term.value, first});
      // Every term of a product of two variables has a linear part. Two
      // present parts add; a sum that leaves no terms and a zero constant
      // drops the part, and the next term's part is then taken whole.
      if (first) {
        part_.emplace();
        part_->take_over(term);
        part_->constant += 0.0;
      } else if (part_) {
        part_->add(term);
        if (part_->terms.empty() && part_->constant == 0.0) part_.reset();
      } else {
        part_.emplace();
        part_->take_over(term);
      }
      return;
    default: return;
  }
}

qeld::v1::Function TermFold::finish() && {
  using qeld::v1::Function;
  if (count_ == 0 || form_ == Form::Constant) return Function::constant(count_ == 0 ? 0.0 : constant_);
  // Entries of one key in arrival order: a stable sort groups them.
  std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  const bool single = count_ == 1;
  auto each_key = [&](auto&& emit) {
    for (std::size_t i = 0; i < records_.size();) {
      std::size_t end = i;
      bool present = false;
      bool touched = false;
      double sum = 0.0;
      for (; end < records_.size() && records_[end].first == records_[i].first &&
             records_[end].second == records_[i].second;
           ++end) {
        const Record& r = records_[end];
        // A quadratic's taken-over entry waits for an addition to touch it;
        // a linear term is pruned by the very next addition, touched or
        // not, so it is one more step of the sum.
        if (r.taken_over && (single || form_ == Form::Quadratic)) {
          sum = r.value;
          present = true;
        } else {
          sum = (present ? sum : 0.0) + r.value;
          present = !qeld::v1::is_pruned(sum);
          touched = true;
        }
      }
      if (present) emit(records_[i], sum, touched);
      i = end;
    }
  };
  if (form_ == Form::Linear) {
    qeld::v1::Linear out;
    out.constant = constant_;
    each_key([&](const Record& r, double sum, bool) { out.terms.push_back(qeld::v1::Term{r.first, sum}); });
    return Function::linear(std::move(out));
  }
  qeld::v1::Quadratic out;
  // An entry of the first term that no addition touched is kept whatever
  // its size, passing only through the sums from 0.0 of the merges.
  each_key([&](const Record& r, double sum, bool touched) {
    out.rows.push_back(r.first);
    out.columns.push_back(r.second);
    out.values.push_back(!single && !touched ? 0.0 + sum : sum);
  });
  if (part_) out.linear = part_->finish();
  return Function::quadratic(std::move(out));
}

}  // namespace tw
