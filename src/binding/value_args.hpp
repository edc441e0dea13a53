#pragma once
// Readers of plain data arguments (floats, lists of numbers, maps from
// names) for the classes whose objects hold plain records. Their TypeErrors
// are meant to pass through argument_error, which names the argument.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/args.hpp"

namespace tw::py {

// Anything Python's float conversion takes: float, int, bool, NumPy numbers,
// objects with __float__ or __index__. Its TypeError passes unchanged.
Result<double> read_f64(PyObject* object);
// None (or an argument not given, null) is absent; otherwise as read_f64.
Result<std::optional<double>> read_optional_f64(PyObject* object);
// A sequence of numbers; a one-dimensional float64 NumPy array is copied
// whole instead of element by element.
Result<std::vector<double>> read_f64_list(PyObject* object);
Result<std::vector<std::uint64_t>> read_u64_list(PyObject* object);

// "'<type>' object cannot be converted to 'PyDict'" unless a dict or subclass.
Status check_dict_argument(PyObject* object);

// A dict (or subclass) whose keys are `str`, each value read by `item`; the
// map orders the names byte-wise. The items are taken from a snapshot, so
// conversions that run Python code cannot disturb the walk.
template <class T, class F>
Result<std::map<std::string, T>> read_str_map(PyObject* object, F&& item) {
  if (Status s = check_dict_argument(object); !s.ok()) return std::move(s).error();
  Ref items = Ref::steal(PyDict_Items(object));
  if (!items) return fetch_error();
  std::map<std::string, T> out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    Result<std::string> key = read_str(PyTuple_GET_ITEM(pair, 0));
    if (!key.ok()) return std::move(key).error();
    Result<T> value = item(PyTuple_GET_ITEM(pair, 1));
    if (!value.ok()) return std::move(value).error();
    out.insert_or_assign(std::move(key).value(), std::move(value).value());
  }
  return out;
}

// A new dict from the map's names, in map order, to `convert(value)`.
template <class Map, class Convert>
Result<Ref> to_python_dict(const Map& map, Convert&& convert) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [name, value] : map) {
    Result<Ref> item = convert(value);
    if (!item.ok()) return std::move(item).error();
    Ref key = Ref::steal(str_object(name));
    if (!key || PyDict_SetItem(dict.get(), key.get(), item->get()) < 0) return fetch_error();
  }
  return dict;
}

// Sets `dict[key] = value`, taking the value's reference.
Status set_item(PyObject* dict, std::string_view key, Result<Ref> value);

Result<Ref> float_object(double value);
Result<Ref> optional_float_object(const std::optional<double>& value);
Result<Ref> u64_object(std::uint64_t value);
// New lists of Python floats or ints.
Result<Ref> f64_list(const std::vector<double>& values);
Result<Ref> u64_list(const std::vector<std::uint64_t>& values);

}  // namespace tw::py
