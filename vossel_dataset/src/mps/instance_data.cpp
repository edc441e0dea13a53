#include "vossel_dataset/src/mps/instance_data.hpp"

#include <cmath>

namespace vossel::mps {
namespace {

using Values = std::vector<std::optional<double>>;

// Bounds of a class: [0, +inf) by default; an upper bound alone that is not
// positive makes the lower bound -inf, so that the interval is never empty
// by default.
void gather_bounds(const OrderedIdSet& columns, const Values& lower_bounds, const Values& upper_bounds,
                   std::vector<double>& lower, std::vector<double>& upper) {
  std::size_t n = columns.size();
  lower.assign(n, 0.0);
  upper.assign(n, HUGE_VAL);
  for (std::size_t i = 0; i < n; ++i) {
    ColumnId column = columns.items()[i];
    const std::optional<double>& lo = lower_bounds[column];
    const std::optional<double>& up = upper_bounds[column];
    if (lo) lower[i] = *lo;
    if (up) {
      upper[i] = *up;
      if (!lo && *up <= 0.0) lower[i] = -HUGE_VAL;
    }
  }
}

// The values of a class's columns, or nothing when none has one.
std::vector<double> gather_column(const OrderedIdSet& columns, const Values& values) {
  std::vector<double> out;
  std::size_t n = columns.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double>& v = values[columns.items()[i]];
    if (!v) continue;
    if (out.empty()) out.assign(n, 0.0);
    out[i] = *v;
  }
  return out;
}

void begin_rows(RowLists& lists, std::size_t rows) {
  lists.start.reserve(rows + 1);
  lists.start.push_back(0);
}

}  // namespace

InstanceData InstanceData::from_mps(const Mps& mps) {
  InstanceData d;
  d.name = mps.name;
  d.sense = mps.sense;
  d.nb = mps.binary_columns.size();
  d.ni = mps.integer_columns.size();
  d.nr = mps.real_columns.size();
  gather_bounds(mps.integer_columns, mps.lower_bounds, mps.upper_bounds, d.li, d.ui);
  gather_bounds(mps.real_columns, mps.lower_bounds, mps.upper_bounds, d.lr, d.ur);
  d.ci = gather_column(mps.integer_columns, mps.objective);
  d.cb = gather_column(mps.binary_columns, mps.objective);
  d.cr = gather_column(mps.real_columns, mps.objective);

  std::size_t rows = mps.rows.size();
  d.b.reserve(rows);
  begin_rows(d.eb, rows);
  begin_rows(d.ei, rows);
  begin_rows(d.er, rows);
  std::size_t entries = 0;
  for (RowId row : mps.rows) entries += mps.row_entries[row].size();
  // Most files have one class far ahead of the others; reserving every
  // class for all entries would triple the peak, so only the real class
  // (the usual bulk) is reserved up front.
  if (d.nr > 0) {
    d.er.value.reserve(entries);
    d.er.column.reserve(entries);
  }
  // A class without columns is never asked: its set is empty.
  const OrderedIdSet* classes[3] = {&mps.binary_columns, &mps.integer_columns, &mps.real_columns};
  RowLists* lists[3] = {&d.eb, &d.ei, &d.er};
  for (std::uint64_t r = 0; r < rows; ++r) {
    RowId row = mps.rows[r];
    d.b.push_back(mps.rhs[row].value_or(0.0));
    if (mps.row_is(row, kEq)) {
      d.eq_idx.push_back(r);
    } else if (mps.row_is(row, kLte)) {
      d.lte_idx.push_back(r);
    } else if (mps.row_is(row, kGte)) {
      d.gte_idx.push_back(r);
    }
    for (const RowEntry& entry : mps.row_entries[row]) {
      for (int k = 0; k < 3; ++k) {
        std::uint32_t at = classes[k]->position(entry.column);
        if (at == OrderedIdSet::kAbsent) continue;
        lists[k]->value.push_back(entry.value);
        lists[k]->column.push_back(at);
        break;
      }
    }
    for (RowLists* l : lists) l->start.push_back(l->value.size());
  }
  return d;
}

}  // namespace vossel::mps
