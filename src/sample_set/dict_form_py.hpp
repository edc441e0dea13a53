#pragma once
// The dictionary forms of the sample-set records: plain Python values
// (dict, list, tuple, str, bool, int, float, None) written by to_dict and
// read back by from_dict, with the converter's own messages.
//
// Reading refuses as RuntimeError, except an integer beyond 64 bits, which
// keeps Python's OverflowError. A record is a dict holding its own name over
// an inner dict (read instead), a dict read by field name from its last entry
// to its first, or a list or tuple read by position. Values under keys that
// name no field are still walked, so that a value no dictionary form can hold
// is refused wherever it stands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binding/errors.hpp"

namespace tw::py::dict_form {

// The converter's names of the float and unsigned integer kinds.
inline constexpr const char* kFloatName = "f64";
inline constexpr const char* kUnsignedName = "u64";

// "invalid type: <what was found>, expected <expectation>"; for a value of
// a type no dictionary form holds, that refusal instead.
Error wrong_type(PyObject* found, std::string_view expectation);
// A refusal worded by the record or kind that reads the value.
Error failure(std::string message);

// Every value nested in `value` is of a kind the converter knows.
Status walk(PyObject* value);

// A Python int as a signed 64-bit integer; beyond it, Python's OverflowError.
Result<std::int64_t> read_int64(PyObject* value);
Result<std::string> read_text(PyObject* value);
Result<double> read_f64(PyObject* value);
Result<std::optional<double>> read_optional_f64(PyObject* value);
Result<std::uint64_t> read_u64(PyObject* value);

// A list or tuple, item by item; anything else is refused expecting
// `expectation` ("a sequence" for a plain list kind).
template <class Item>
Status read_sequence(PyObject* value, std::string_view expectation, Item&& item) {
  if (!PyList_Check(value) && !PyTuple_Check(value)) return wrong_type(value, expectation);
  Ref items = Ref::steal(PySequence_Tuple(value));
  if (!items) return fetch_error();
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
    if (Status s = item(PyTuple_GET_ITEM(items.get(), i)); !s.ok()) return s;
  }
  return ok_status();
}

// A dict with text keys, visited from its last entry to its first.
// `entry(key, value)` reads one entry.
template <class Entry>
Status read_map(PyObject* value, Entry&& entry);

struct RecordSpec {
  const char* name;                    // "PySample"
  std::span<const char* const> fields;  // in field order
  bool fields_optional = false;        // every field may be missing by name
};

// Reads a record in any of its three shapes; `field(i, value)` reads the
// value of field i. Returns which fields were met.
Result<std::uint64_t> read_record_fields(PyObject* value, const RecordSpec& spec,
                                          Status (*field)(void* context, std::size_t i, PyObject* value),
                                          void* context);

template <class Field>
Status read_record(PyObject* value, const RecordSpec& spec, Field&& field) {
  auto thunk = [](void* context, std::size_t i, PyObject* v) -> Status {
    return (*static_cast<Field*>(context))(i, v);
  };
  Result<std::uint64_t> seen = read_record_fields(value, spec, thunk, &field);
  if (!seen.ok()) return std::move(seen).error();
  return ok_status();
}

// A dict's entries as a snapshot, last first.
Result<Ref> entries_last_first(PyObject* dict);

template <class Entry>
Status read_map(PyObject* value, Entry&& entry) {
  if (!PyDict_Check(value)) return wrong_type(value, "a map");
  Result<Ref> items = entries_last_first(value);
  if (!items.ok()) return std::move(items).error();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items->get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items->get(), i);
    Result<std::string> key = read_text(PyTuple_GET_ITEM(pair, 0));
    if (!key.ok()) return std::move(key).error();
    if (Status s = entry(std::move(key).value(), PyTuple_GET_ITEM(pair, 1)); !s.ok()) return s;
  }
  return ok_status();
}

// Writing: `dict[key] = value`, stealing `value` (null: the pending error).
Status put(PyObject* dict, const char* key, PyObject* value);
Status put(PyObject* dict, const std::string& key, PyObject* value);
// The index sequence as a tuple of int.
Result<Ref> index_tuple(std::span<const std::uint64_t> indices);

}  // namespace tw::py::dict_form
