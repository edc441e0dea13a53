#pragma once
// Text-keyed maps to and from Python: constructor arguments (a dict with str
// keys), attribute values and dictionary forms (a new dict), and the
// dictionary form read back.
#include <vector>

#include "binding/args.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/name_map.hpp"

namespace tw::py {

// A dict (or subclass) argument; `read_value(object)` gives each value.
template <class V, class ReadValue>
Result<NameMap<V>> read_name_map(PyObject* object, ReadValue&& read_value) {
  if (!PyDict_Check(object)) return cannot_convert(object, "PyDict");
  // A snapshot: reading a value may run Python code that changes the dict.
  Ref items = Ref::steal(PyDict_Items(object));
  if (!items) return fetch_error();
  std::vector<typename NameMap<V>::Entry> entries;
  entries.reserve(static_cast<std::size_t>(PyList_GET_SIZE(items.get())));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    std::string key = TW_TRY(read_str(PyTuple_GET_ITEM(pair, 0)));
    entries.emplace_back(std::move(key), TW_TRY(read_value(PyTuple_GET_ITEM(pair, 1))));
  }
  return NameMap<V>::from_entries(std::move(entries));
}

// A dictionary form's map; `read_value(object)` gives each value.
template <class V, class ReadValue>
Result<NameMap<V>> read_name_map_dict_form(PyObject* object, ReadValue&& read_value) {
  std::vector<typename NameMap<V>::Entry> entries;
  Status s = dict_form::read_map(object, [&](std::string key, PyObject* value) -> Status {
    entries.emplace_back(std::move(key), TW_TRY(read_value(value)));
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return NameMap<V>::from_entries(std::move(entries));
}

// A new dict; `to_object(value)` gives each value's new object.
template <class V, class ToObject>
Result<Ref> name_map_to_python(const NameMap<V>& map, ToObject&& to_object) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [key, value] : map) {
    Ref object = TW_TRY(to_object(value));
    TW_TRY(dict_form::put(dict.get(), key, object.release()));
  }
  return dict;
}

}  // namespace tw::py
