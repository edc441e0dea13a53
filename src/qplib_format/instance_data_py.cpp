// The instance-data dictionary of a QPLIB file.
#include "qplib_format/instance_data_py.hpp"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/object.hpp"

namespace tw::py {

namespace {

using vossel::qplib::InstanceData;
using vossel::qplib::kClassCodes;
using vossel::qplib::kPairCodes;
using vossel::qplib::Pair;

Ref item(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
Ref item(std::uint64_t v) { return Ref::steal(PyLong_FromUnsignedLongLong(v)); }
Ref item(const std::string& v) { return Ref::steal(str_object(v)); }
Ref item(const Pair& v) {
  Ref first = item(v.first), second = item(v.second);
  if (!first || !second) return Ref();
  return Ref::steal(PyTuple_Pack(2, first.get(), second.get()));
}

// A new list of `size` objects, the k-th made by `make(k)`.
template <class Make>
Result<Ref> list_of(std::size_t size, Make make) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(size)));
  if (!list) return fetch_error();
  for (std::size_t k = 0; k < size; ++k) {
    Result<Ref> value = make(k);
    if (!value.ok()) return std::move(value).error();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), std::move(value).value().release());
  }
  return list;
}

template <class T>
Result<Ref> list_of(const std::vector<T>& values) {
  return list_of(values.size(), [&](std::size_t k) -> Result<Ref> {
    Ref value = item(values[k]);
    if (!value) return fetch_error();
    return value;
  });
}

// One list per constraint: `row(constraint)` is that constraint's list.
template <class Constraints, class Row>
Result<Ref> rows_of(const Constraints& constraints, Row row) {
  return list_of(constraints.size(), [&](std::size_t k) { return list_of(row(constraints[k])); });
}

template <class Map>
Result<Ref> dict_of(const Map& map) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [key, value] : map) {
    Ref k = item(key), v = item(value);
    if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fetch_error();
  }
  return dict;
}

// The dictionary's entries in key order, each made only when its turn
// comes, so that the first failure stops the making.
using Entries = std::vector<std::pair<std::string, std::function<Result<Ref>()>>>;

// For each code, the entry "<prefix><code>": the code's list of `field` in
// every row, one list per constraint.
template <std::size_t N, class Row, class Field>
void add_row_keys(Entries& entries, const char* prefix, const std::array<const char*, N>& codes,
                  const std::vector<Row>& rows, Field Row::*field) {
  for (std::size_t k = 0; k < N; ++k)
    entries.emplace_back(prefix + std::string(codes[k]), [&rows, field, k] {
      return rows_of(rows, [field, k](const Row& row) -> auto& { return (row.*field)[k]; });
    });
}

// The eighteen per-constraint keys: for each quadratic block its
// coefficient rows, then for each its position rows, then the same for the
// linear classes.
void process_qis_bis(Entries& entries, const InstanceData& data) {
  add_row_keys(entries, "", kPairCodes, data.qis, &vossel::qplib::QuadraticCoefficients::coefficients);
  add_row_keys(entries, "col_", kPairCodes, data.qis, &vossel::qplib::QuadraticCoefficients::columns);
  add_row_keys(entries, "", kClassCodes, data.bis, &vossel::qplib::LinearCoefficients::coefficients);
  add_row_keys(entries, "col_", kClassCodes, data.bis, &vossel::qplib::LinearCoefficients::columns);
}

// The objective's blocks in the dictionary's order, which is not the
// processing order: bb, bi, br, ii, ir, rr.
constexpr std::size_t kObjectiveKeyOrder[] = {0, 3, 4, 1, 5, 2};

Result<Ref> count_object(std::uint64_t count) {
  Ref value = item(count);
  if (!value) return fetch_error();
  return value;
}

}  // namespace

Result<Ref> instance_data_as_pydict(const InstanceData& data) {
  Entries entries;
  entries.emplace_back("ni", [&] { return count_object(data.ni); });
  entries.emplace_back("nb", [&] { return count_object(data.nb); });
  entries.emplace_back("nr", [&] { return count_object(data.nr); });
  entries.emplace_back("ui", [&] { return list_of(data.ui); });
  entries.emplace_back("ur", [&] { return list_of(data.ur); });
  entries.emplace_back("li", [&] { return list_of(data.li); });
  entries.emplace_back("lr", [&] { return list_of(data.lr); });
  for (std::size_t b : kObjectiveKeyOrder)
    entries.emplace_back(std::string("q0_") + kPairCodes[b], [&data, b] { return list_of(data.q0.coefficients[b]); });
  for (std::size_t b : kObjectiveKeyOrder)
    entries.emplace_back(std::string("q0_col_") + kPairCodes[b], [&data, b] { return list_of(data.q0.columns[b]); });
  for (std::size_t c = 0; c < kClassCodes.size(); ++c)
    entries.emplace_back(std::string("b0_") + kClassCodes[c], [&data, c] { return list_of(data.b0[c]); });
  process_qis_bis(entries, data);
  entries.emplace_back("gte_idx", [&] { return list_of(data.gte_idx); });
  entries.emplace_back("constr_c_l", [&] { return list_of(data.constr_c_l); });
  entries.emplace_back("lte_idx", [&] { return list_of(data.lte_idx); });
  entries.emplace_back("constr_c_u", [&] { return list_of(data.constr_c_u); });

  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [key, make] : entries) {
    Ref value = TW_TRY(make());
    if (PyDict_SetItemString(dict.get(), key.c_str(), value.get()) < 0) return fetch_error();
  }
  return dict;
}

Result<Ref> entries_as_pydict(const vossel::qplib::LinearMap& map) { return dict_of(map); }
Result<Ref> entries_as_pydict(const vossel::qplib::NamesMap& map) { return dict_of(map); }

}  // namespace tw::py
