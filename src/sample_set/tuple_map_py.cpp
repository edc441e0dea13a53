/*
 * Converts tuple maps to and from Python. On the way out it builds a dict or a list of pairs in
 * the map's key order. On the way in it feeds each entry to a TupleMapBuilder, whose finish sorts
 * the keys and lets a later duplicate win. The two readers differ in their errors: the dict reader
 * wraps every failure in one TypeError naming the argument, while the list reader reports through
 * dict_form's read_sequence message.
 */
#include "sample_set/tuple_map_py.hpp"

#include <string>
#include <vector>

#include "binding/args.hpp"
#include "sample_set/dict_form_py.hpp"

namespace tw::py {

namespace {

// Owns the new float, or turns the Python error set by a failed allocation into a Result error.
Result<Ref> float_object(double value) {
  Ref f = Ref::steal(PyFloat_FromDouble(value));
  if (!f) return fetch_error();
  return f;
}

// The indices of one key of the mapping form into `out`.
Status read_key_argument(PyObject* key, std::vector<std::uint64_t>& out) {
  // Cleared first, so after a failed read `out` holds no indices from an earlier key.
  out.clear();
  Result<std::vector<std::uint64_t>> indices = read_list<std::uint64_t>(key, read_u64);
  if (!indices.ok()) return caused_by(ErrorClass::TypeError, "failed to extract field TupleKey.0", std::move(indices).error());
  out = std::move(indices).value();
  return ok_status();
}

}  // namespace

Result<Ref> tuple_map_to_dict(const TupleMap& map) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  // Entries are inserted in key order, so the dict iterates in key order too.
  for (std::size_t i = 0; i < map.size(); ++i) {
    Ref key = TW_TRY(dict_form::index_tuple(map.key(i)));
    Ref value = TW_TRY(float_object(map.value(i)));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return fetch_error();
  }
  return dict;
}

Result<TupleMap> read_tuple_map_argument(PyObject* object, const char* argument) {
  auto fail = [&](Error cause) -> Error {
    return caused_by(ErrorClass::TypeError, std::string("argument '") + argument + "': failed to extract field TupleMap.0",
                     std::move(cause));
  };
  // PyDict_Check also accepts subclasses; anything else fails before any entry is read.
  if (!PyDict_Check(object)) return fail(cannot_convert(object, "PyDict"));
  // A snapshot: converting a value may run Python code that changes the dict.
  Ref items = Ref::steal(PyDict_Items(object));
  if (!items) return fetch_error();
  TupleMapBuilder builder;
  std::vector<std::uint64_t> key;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    // Each item of the PyDict_Items list is a (key, value) tuple, so both parts are taken with the
    // unchecked tuple macros.
    if (Status s = read_key_argument(PyTuple_GET_ITEM(pair, 0), key); !s.ok()) return fail(std::move(s).error());
    double value = PyFloat_AsDouble(PyTuple_GET_ITEM(pair, 1));
    // PyFloat_AsDouble returns -1.0 on failure, which is also a valid value, so only a set error
    // counts as a failure.
    if (value == -1.0 && PyErr_Occurred()) return fail(fetch_error());
    builder.add(key, value);
  }
  return std::move(builder).finish();
}

Result<Ref> tuple_map_to_assoc_list(const TupleMap& map) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return fetch_error();
  for (std::size_t i = 0; i < map.size(); ++i) {
    Ref key = TW_TRY(dict_form::index_tuple(map.key(i)));
    Ref value = TW_TRY(float_object(map.value(i)));
    Ref pair = Ref::steal(PyTuple_Pack(2, key.get(), value.get()));
    if (!pair || PyList_Append(list.get(), pair.get()) < 0) return fetch_error();
  }
  return list;
}

Result<TupleMap> read_assoc_list(PyObject* object) {
  using namespace dict_form;
  TupleMapBuilder builder;
  std::vector<std::uint64_t> key;
  Status s = read_sequence(
      object, "failed to parse sparse var values -- key must be a tuple of unsigned integers", [&](PyObject* pair) -> Status {
        // A list or a tuple passes this test whatever its length; the length is checked only after
        // the key is read.
        if (!PyList_Check(pair) && !PyTuple_Check(pair)) return wrong_type(pair, "a tuple of size 2");
        // A snapshot: reading the key may run a list subclass's own code.
        Ref items = Ref::steal(PySequence_Tuple(pair));
        if (!items) return fetch_error();
        Py_ssize_t n = PyTuple_GET_SIZE(items.get());
        key.clear();
        if (n >= 1) {
          Status k = read_sequence(PyTuple_GET_ITEM(items.get(), 0), "a sequence", [&](PyObject* index) -> Status {
            key.push_back(TW_TRY(dict_form::read_u64(index)));
            return ok_status();
          });
          if (!k.ok()) return k;
        }
        // The key is read before the length is tested, so a one-item pair reports its key's error,
        // if it has one, before "invalid length 1"; an empty pair gives "invalid length 0".
        if (n < 2) return failure("invalid length " + std::to_string(n) + ", expected a tuple of size 2");
        double value = TW_TRY(read_f64(PyTuple_GET_ITEM(items.get(), 1)));
        builder.add(key, value);
        return ok_status();
      });
  if (!s.ok()) return std::move(s).error();
  return std::move(builder).finish();
}

}  // namespace tw::py
