#include "mps/instance_data_py.hpp"

#include <cstring>
#include <functional>
#include <vector>

#include "binding/numpy.hpp"

namespace tw::py {
namespace {

PyObject* item(double v) { return PyFloat_FromDouble(v); }
PyObject* item(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

template <class T>
Result<Ref> list_of(const T* values, std::size_t n) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return fetch_error();
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* v = item(values[i]);
    if (v == nullptr) return fetch_error();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list;
}

template <class T>
Result<Ref> list_of(const std::vector<T>& values) {
  return list_of(values.data(), values.size());
}

// One list per row of the flat row lists: their coefficients or columns.
template <class T>
Result<Ref> lists_per_row(const vossel::mps::RowLists& rows, const std::vector<T>& values) {
  std::size_t n = rows.rows();
  Ref outer = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!outer) return fetch_error();
  for (std::size_t r = 0; r < n; ++r) {
    Ref inner = TW_TRY(list_of(values.data() + rows.start[r], rows.start[r + 1] - rows.start[r]));
    PyList_SET_ITEM(outer.get(), static_cast<Py_ssize_t>(r), inner.release());
  }
  return outer;
}

Result<Ref> float_array(const std::vector<double>& values) {
  npy_intp n = static_cast<npy_intp>(values.size());
  Ref array = Ref::steal(PyArray_SimpleNew(1, &n, NPY_FLOAT64));
  if (!array) return fetch_error();
  if (n > 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                values.size() * sizeof(double));
  }
  return array;
}

Result<Ref> count(std::uint64_t n) {
  Ref value = Ref::steal(item(n));
  if (!value) return fetch_error();
  return value;
}

// One key of the dictionary and how to make its value.
struct Entry {
  const char* key;
  std::function<Result<Ref>()> make;
};

// The entries of one class: bounds (none for binaries), the objective
// coefficients when there are any, then the rows; nothing for a class
// without variables.
void add_block(std::vector<Entry>& entries, std::uint64_t n, const char* upper_key, const std::vector<double>* upper,
               const char* lower_key, const std::vector<double>* lower, const char* cost_key,
               const std::vector<double>& cost, const char* rows_key, const char* columns_key,
               const vossel::mps::RowLists& rows) {
  if (n == 0) return;
  if (upper && !upper->empty()) entries.push_back({upper_key, [upper] { return float_array(*upper); }});
  if (lower && !lower->empty()) entries.push_back({lower_key, [lower] { return float_array(*lower); }});
  if (!cost.empty()) entries.push_back({cost_key, [&cost] { return float_array(cost); }});
  entries.push_back({rows_key, [&rows] { return lists_per_row(rows, rows.value); }});
  entries.push_back({columns_key, [&rows] { return lists_per_row(rows, rows.column); }});
}

}  // namespace

Result<Ref> instance_data_as_pydict(const vossel::mps::InstanceData& d) {
  std::vector<Entry> entries = {
      {"ni", [&] { return count(d.ni); }},
      {"nb", [&] { return count(d.nb); }},
      {"nr", [&] { return count(d.nr); }},
      {"b", [&] { return list_of(d.b); }},
  };
  add_block(entries, d.ni, "ui", &d.ui, "li", &d.li, "ci", d.ci, "ei", "coli", d.ei);
  add_block(entries, d.nb, nullptr, nullptr, nullptr, nullptr, "cb", d.cb, "eb", "colb", d.eb);
  add_block(entries, d.nr, "ur", &d.ur, "lr", &d.lr, "cr", d.cr, "er", "colr", d.er);
  entries.push_back({"eq_idx", [&] { return list_of(d.eq_idx); }});
  entries.push_back({"lte_idx", [&] { return list_of(d.lte_idx); }});
  entries.push_back({"gte_idx", [&] { return list_of(d.gte_idx); }});

  // A large file makes one list per row and class: hundreds of thousands of
  // containers, each of which would count towards the next collection, and
  // the collections would walk the growing lists again and again. No Python
  // code runs while they are made, so collection waits until they are done.
  struct CollectionPause {
    int was_enabled = PyGC_Disable();
    ~CollectionPause() {
      if (was_enabled) PyGC_Enable();
    }
  } pause;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const Entry& entry : entries) {
    Ref value = TW_TRY(entry.make());
    if (PyDict_SetItemString(dict.get(), entry.key, value.get()) < 0) return fetch_error();
  }
  return dict;
}

}  // namespace tw::py
