#include "interpreter/term_fold.hpp"

#include <algorithm>

#include "qeld/v1/function.hpp"

namespace tw {

using qeld::v1::Form;

namespace {

// A stable sort that allocates nothing for the short lists of one sum's
// terms: insertion sort up to a few dozen records.
template <class T, class Less>
void sort_stably(std::vector<T>& items, Less less) {
  if (items.size() > 48) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    T item = items[i];
    std::size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

}  // namespace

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

void LinearPart::take_over(const qeld::v1::Linear& f) {
  terms.clear();
  unpruned.clear();
  constant = f.constant;
  for (const qeld::v1::Term& t : f.terms) {
    terms.insert_or_assign(t.id, t.coefficient);
    unpruned.push_back(t.id);
  }
}

void LinearPart::add(const qeld::v1::Linear& f) {
  for (std::uint64_t id : unpruned) {
    auto found = terms.find(id);
    if (found != terms.end() && qeld::v1::is_pruned(found->second)) terms.erase(found);
  }
  unpruned.clear();
  for (const qeld::v1::Term& t : f.terms) {
    auto [at, fresh] = terms.try_emplace(t.id, 0.0);
    at->second = (fresh ? 0.0 : at->second) + t.coefficient;
    if (qeld::v1::is_pruned(at->second)) terms.erase(at);
  }
  constant += f.constant;
}

qeld::v1::Linear LinearPart::finish() const {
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
      // The constant 0.0 takes the first term whole; the next addition adds
      // (and prunes) its term again, so it only stays unpruned alone.
      constant_ = first ? term.constant + 0.0 : constant_ + term.constant;
      if (term.has_term) records_.push_back({term.term_id, term.term_coefficient, first});
      return;
    case Form::Quadratic: quadratic_.take(term); return;
    default: return;
  }
}

qeld::v1::Function TermFold::finish() && {
  using qeld::v1::Function;
  if (form_ == Form::Quadratic) return std::move(quadratic_).finish();
  if (count_ == 0 || form_ == Form::Constant) return Function::constant(count_ == 0 ? 0.0 : constant_);
  sort_stably(records_, [](const Record& a, const Record& b) { return a.id < b.id; });
  qeld::v1::Linear out;
  out.constant = constant_;
  for (std::size_t i = 0; i < records_.size();) {
    bool present = false;
    double sum = 0.0;
    std::size_t end = i;
    for (; end < records_.size() && records_[end].id == records_[i].id; ++end) {
      if (records_[end].taken_over && count_ == 1) {
        sum = records_[end].value;
        present = true;
      } else {
        sum = (present ? sum : 0.0) + records_[end].value;
        present = !qeld::v1::is_pruned(sum);
      }
    }
    if (present) out.terms.push_back(qeld::v1::Term{records_[i].id, sum});
    i = end;
  }
  return Function::linear(std::move(out));
}

void QuadraticFold::add_constant(double c) {
  if (part_) {
    part_->constant += c;
  } else {
    part_.emplace();
    part_->constant = c;
  }
}

// The first quadratic operand is taken whole (entries unpruned, its part
// unpruned until the next addition) and then gets the running constant;
// later ones add, pruning what they touch.
bool QuadraticFold::take(qeld::v1::Function& term) {
  switch (term.form()) {
    case Form::Constant:
      if (quadratic_) {
        add_constant(term.as_constant());
      } else {
        constant_ = constant_ + term.as_constant();
      }
      return true;
    case Form::Quadratic: {
      const qeld::v1::Quadratic& q = term.as_quadratic();
      if (!q.lengths_agree()) return false;
      const bool take_over = !quadratic_;
      runs_.push_back(records_.size());
      if (records_.capacity() < records_.size() + q.size())
        records_.reserve(std::max(2 * records_.capacity(), records_.size() + q.size()));
      for (std::size_t k = 0; k < q.size(); ++k)
        records_.push_back({q.rows[k], q.columns[k], q.values[k], take_over});
      step(take_over, q.linear ? &*q.linear : nullptr);
      return true;
    }
    default: return false;
  }
}

void QuadraticFold::take(const SimpleProduct& term) {
  const bool take_over = !quadratic_;
  if (term.has_entry) records_.push_back({term.row, term.column, term.value, take_over});
  runs_valid_ = false;
  qeld::v1::Linear part;
  part.constant = term.constant;
  if (term.has_term) part.terms.push_back(qeld::v1::Term{term.term_id, term.term_coefficient});
  step(take_over, &part);
}

void QuadraticFold::step(bool take_over, const qeld::v1::Linear* part) {
  if (take_over) {
    quadratic_ = true;
    if (part) {
      part_.emplace();
      part_->take_over(*part);
    }
    add_constant(constant_);
    return;
  }
  added_after_take_over_ = true;
  if (part_ && part) {
    part_->add(*part);
    if (part_->empty()) part_.reset();
  } else if (part) {
    part_.emplace();
    part_->take_over(*part);
  }
}

void QuadraticFold::sort_records() {
  auto before = [](const Record& a, const Record& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
  // Terms in index order often arrive sorted already.
  if (std::is_sorted(records_.begin(), records_.end(), before)) return;
  if (!runs_valid_ || runs_.size() < 2) {
    sort_stably(records_, before);
    return;
  }
  // Sorted runs, one per operand: merged pairwise, each pass stable and
  // linear, the earlier run first among equal keys. A run that starts
  // above the end of the one before it continues it (keys of one sorted run
  // are distinct, so nothing equal is reordered).
  std::vector<std::size_t> bounds{0};
  for (const std::size_t at : runs_) {
    if (at == bounds.back() || at == records_.size() || before(records_[at - 1], records_[at])) continue;
    bounds.push_back(at);
  }
  bounds.push_back(records_.size());
  std::vector<Record> buffer(records_.size());
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const std::size_t begin = bounds[r];
      const std::size_t middle = bounds[r + 1];
      const std::size_t end = r + 2 < bounds.size() ? bounds[r + 2] : middle;
      std::merge(records_.begin() + static_cast<std::ptrdiff_t>(begin),
                 records_.begin() + static_cast<std::ptrdiff_t>(middle),
                 records_.begin() + static_cast<std::ptrdiff_t>(middle),
                 records_.begin() + static_cast<std::ptrdiff_t>(end),
                 buffer.begin() + static_cast<std::ptrdiff_t>(begin), before);
      merged.push_back(end);
    }
    records_.swap(buffer);
    bounds = std::move(merged);
  }
}

template <class Emit>
void QuadraticFold::reduce(Emit emit) {
  sort_records();
  for (std::size_t i = 0; i < records_.size();) {
    bool present = false;
    bool touched = false;
    double sum = 0.0;
    std::size_t end = i;
    for (; end < records_.size() && records_[end].row == records_[i].row && records_[end].column == records_[i].column;
         ++end) {
      const Record& r = records_[end];
      if (r.taken_over) {
        sum = r.value;
        present = true;
      } else {
        sum = (present ? sum : 0.0) + r.value;
        present = !qeld::v1::is_pruned(sum);
        touched = true;
      }
    }
    if (present) {
      // An untouched entry of the operand taken whole passes, at every
      // later quadratic addition, through a sum from 0.0.
      emit(records_[i].row, records_[i].column, added_after_take_over_ && !touched ? 0.0 + sum : sum);
    }
    i = end;
  }
}

void QuadraticFold::take(QuadraticFold&& inner) {
  if (!inner.quadratic_) {
    qeld::v1::Function constant = qeld::v1::Function::constant(inner.constant_);
    take(constant);
    return;
  }
  const bool take_over = !quadratic_;
  runs_.push_back(records_.size());
  // At most one record per inner record.
  if (records_.capacity() < records_.size() + inner.records_.size())
    records_.reserve(std::max(2 * records_.capacity(), records_.size() + inner.records_.size()));
  inner.reduce([&](std::uint64_t row, std::uint64_t column, double value) {
    records_.push_back({row, column, value, take_over});
  });
  std::optional<qeld::v1::Linear> part;
  if (inner.part_) part = inner.part_->finish();
  step(take_over, part ? &*part : nullptr);
}

qeld::v1::Function QuadraticFold::finish() && {
  if (!quadratic_) return qeld::v1::Function::constant(constant_);
  qeld::v1::Quadratic out;
  out.rows.reserve(records_.size());
  out.columns.reserve(records_.size());
  out.values.reserve(records_.size());
  reduce([&](std::uint64_t row, std::uint64_t column, double value) {
    out.rows.push_back(row);
    out.columns.push_back(column);
    out.values.push_back(value);
  });
  if (part_) out.linear = part_->finish();
  return qeld::v1::Function::quadratic(std::move(out));
}

}  // namespace tw
