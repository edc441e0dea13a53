/*
 * Converts sample-set records to and from plain Python values, and checks the values read back.
 * The single-value readers turn one Python object into an int64, string, double or u64. They word
 * each refusal through wrong_type or failure, and wrong_type uses describe to name the value it
 * found. read_record_fields chooses a dict or list/tuple shape and calls the field callback once
 * per matched field. It runs walk on values under unknown keys, and walk goes depth first with its
 * own stack, refusing any container reached through itself. put and index_tuple serve the writing
 * side.
 */
#include "sample_set/dict_form_py.hpp"

#include <unordered_set>
#include <vector>

#include "binding/object.hpp"
#include "model/expression/operand/data_type.hpp"
#include "util/float_text.hpp"

namespace tw::py::dict_form {

namespace {

// The Check tests also accept subclasses, so an int or dict subclass counts as known here.
bool is_known(PyObject* v) {
  return v == Py_None || PyBool_Check(v) || PyLong_Check(v) || PyFloat_Check(v) || PyUnicode_Check(v) ||
         PyList_Check(v) || PyTuple_Check(v) || PyDict_Check(v);
}

// The message names the offending value's Python type, for example "unsupported type 'set' in a
// dictionary form".
Error unknown_type(PyObject* v) {
  return Error::of(ErrorClass::RuntimeError,
                   std::string("unsupported type '") + type_name(Py_TYPE(v)) + "' in a dictionary form");
}

// What the messages call a value found.
Result<std::string> describe(PyObject* v) {
  if (v == Py_None) return std::string("Option value");
  // The bool test must come before the int test, because Python's bool is a subclass of int and
  // would otherwise be described as an integer.
  if (PyBool_Check(v)) return std::string(v == Py_True ? "boolean `true`" : "boolean `false`");
  if (PyLong_Check(v)) {
    // An int beyond 64 bits makes this return read_int64's OverflowError, so the caller gets that
    // error instead of a description.
    std::int64_t n = TW_TRY(read_int64(v));
    return "integer `" + std::to_string(n) + "`";
  }
  if (PyFloat_Check(v)) return "floating point `" + float_literal_text(PyFloat_AS_DOUBLE(v)) + "`";
  if (PyUnicode_Check(v)) {
    Py_ssize_t size = 0;
    // The UTF-8 conversion can fail, for instance on a lone surrogate; the pending Python error is
    // then returned.
    const char* text = PyUnicode_AsUTF8AndSize(v, &size);
    if (text == nullptr) return fetch_error();
    return "string " + debug_quoted(std::string_view(text, static_cast<std::size_t>(size)));
  }
  // Containers are named only by their kind, never by their contents.
  if (PyList_Check(v) || PyTuple_Check(v)) return std::string("sequence");
  if (PyDict_Check(v)) return std::string("map");
  return unknown_type(v);
}

}  // namespace

Error failure(std::string message) { return Error::of(ErrorClass::RuntimeError, std::move(message)); }

// Example: for True expecting "a string" the message is "invalid type: boolean `true`, expected a
// string". If describe itself fails (an unknown type or an int beyond 64 bits), that error is
// returned in place of the message.
Error wrong_type(PyObject* found, std::string_view expectation) {
  Result<std::string> what = describe(found);
  if (!what.ok()) return std::move(what).error();
  return failure("invalid type: " + *what + ", expected " + std::string(expectation));
}

// Runs as a loop over an explicit stack, so deep nesting does not use up the C stack. Ints are
// range-checked along the way, and containers are expanded into snapshots.
Status walk(PyObject* value) {
  // Containers on the current path, for values that hold themselves; each
  // frame keeps a snapshot of its items, so that Python code run by a
  // collection cannot pull them away mid-walk.
  struct Frame {
    PyObject* container;
    Ref items;
    Py_ssize_t next = 0;
  };
  std::vector<Frame> path;
  std::unordered_set<PyObject*> on_path;
  // Checks one value, and for a container only pushes a frame; the loop below visits the children
  // later. It returns an error for an unknown type, an oversized int or a self-holding container.
  auto visit = [&](PyObject* v) -> Status {
    if (!is_known(v)) return unknown_type(v);
    // Bools are skipped because they are ints in Python but never out of range.
    if (PyLong_Check(v) && !PyBool_Check(v)) {
      if (Result<std::int64_t> n = read_int64(v); !n.ok()) return std::move(n).error();
    }
    bool dict = PyDict_Check(v);
    if (!dict && !PyList_Check(v) && !PyTuple_Check(v)) return ok_status();
    // on_path holds only the current chain of ancestors. A list that appears twice side by side is
    // therefore accepted, while a = []; a.append(a) is refused.
    if (on_path.count(v) != 0) return failure("a value that holds itself cannot be read");
    // A dict's entries become its keys and values side by side.
    Ref items;
    if (dict) {
      Result<Ref> entries = entries_last_first(v);
      if (!entries.ok()) return std::move(entries).error();
      Py_ssize_t n = PyList_GET_SIZE(entries->get());
      // Example: {"a": 1, "b": [2]} gives entries last first, (("b", [2]), ("a", 1)), so items is
      // ("b", [2], "a", 1). Keys are walked too.
      items = Ref::steal(PyTuple_New(2 * n));
      if (!items) return fetch_error();
      for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* pair = PyList_GET_ITEM(entries->get(), k);
        PyTuple_SET_ITEM(items.get(), 2 * k, Py_NewRef(PyTuple_GET_ITEM(pair, 0)));
        PyTuple_SET_ITEM(items.get(), 2 * k + 1, Py_NewRef(PyTuple_GET_ITEM(pair, 1)));
      }
    } else {
      items = Ref::steal(PySequence_Tuple(v));
      if (!items) return fetch_error();
    }
    // The frame owns the snapshot, so the items it holds stay alive while the walk is below them.
    path.push_back(Frame{v, std::move(items)});
    on_path.insert(v);
    return ok_status();
  };
  if (Status s = visit(value); !s.ok()) return s;
  while (!path.empty()) {
    Frame& top = path.back();
    // A finished container leaves on_path, so a later sibling may hold it again without being
    // refused.
    if (top.next == PyTuple_GET_SIZE(top.items.get())) {
      on_path.erase(top.container);
      path.pop_back();
      continue;
    }
    // next is advanced before visit, so the frame resumes at the following item once any child
    // frame is popped.
    PyObject* item = PyTuple_GET_ITEM(top.items.get(), top.next++);
    if (Status s = visit(item); !s.ok()) return s;
  }
  return ok_status();
}

// -1 is both a valid result and PyLong_AsLongLong's error signal; PyErr_Occurred tells the two
// apart. Bools pass here as 0 and 1, so callers exclude them themselves.
Result<std::int64_t> read_int64(PyObject* value) {
  long long n = PyLong_AsLongLong(value);
  if (n == -1 && PyErr_Occurred()) return fetch_error();
  return static_cast<std::int64_t>(n);
}

Result<std::string> read_text(PyObject* value) {
  if (!PyUnicode_Check(value)) return wrong_type(value, "a string");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return fetch_error();
  return std::string(text, static_cast<std::size_t>(size));
}

Result<double> read_f64(PyObject* value) {
  // Ints are converted through int64. An int beyond 64 bits therefore raises OverflowError, and
  // values above 2^53 may round: 2^53+1 becomes 2^53. Bools fall through to the "expected f64"
  // refusal.
  if (PyFloat_Check(value)) return PyFloat_AS_DOUBLE(value);
  if (PyLong_Check(value) && !PyBool_Check(value)) return static_cast<double>(TW_TRY(read_int64(value)));
  return wrong_type(value, kFloatName);
}

Result<std::optional<double>> read_optional_f64(PyObject* value) {
  // None reads as an empty optional; any other value must pass read_f64.
  if (value == Py_None) return std::optional<double>{};
  return std::optional<double>(TW_TRY(read_f64(value)));
}

Result<std::uint64_t> read_u64(PyObject* value) {
  // The accepted range is 0 to 2^63−1. A negative int gives "invalid value: integer `-1`, expected
  // u64", and larger ints give read_int64's OverflowError.
  if (!PyLong_Check(value) || PyBool_Check(value)) return wrong_type(value, kUnsignedName);
  std::int64_t n = TW_TRY(read_int64(value));
  if (n < 0) return failure("invalid value: integer `" + std::to_string(n) + "`, expected " + kUnsignedName);
  return static_cast<std::uint64_t>(n);
}

Result<Ref> entries_last_first(PyObject* dict) {
  // PyDict_Items returns a new list of (key, value) tuples, so later changes to the dict do not
  // affect the iteration; the list is then reversed in place.
  Ref items = Ref::steal(PyDict_Items(dict));
  if (!items || PyList_Reverse(items.get()) < 0) return fetch_error();
  return items;
}

Result<std::uint64_t> read_record_fields(PyObject* value, const RecordSpec& spec,
                                          Status (*field)(void* context, std::size_t i, PyObject* value),
                                          void* context) {
  const std::size_t count = spec.fields.size();
  std::uint64_t seen = 0;
  if (PyDict_Check(value)) {
    // PyDict_GetItemString returns a borrowed reference, or null when the key is absent.
    PyObject* inner = PyDict_GetItemString(value, spec.name);
    // {"PyViolation": {...}} is read through its inner dict. If the name maps to something other
    // than a dict, the outer dict is read as it is, and the name key is then walked as an unknown
    // field.
    if (inner != nullptr && PyDict_Check(inner)) value = inner;
    // Holds a reference of its own to the dict being read, which may be borrowed from the outer
    // dict.
    Ref keep = Ref::borrow(value);
    Result<Ref> items = entries_last_first(value);
    if (!items.ok()) return std::move(items).error();
    // Callbacks and errors follow the dict's insertion order in reverse, so the last-inserted key
    // is met first.
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items->get()); ++k) {
      PyObject* pair = PyList_GET_ITEM(items->get(), k);
      PyObject* key = PyTuple_GET_ITEM(pair, 0);
      PyObject* v = PyTuple_GET_ITEM(pair, 1);
      // A non-str key is refused with "expected field identifier".
      if (!PyUnicode_Check(key)) return wrong_type(key, "field identifier");
      std::size_t i = 0;
      while (i < count && PyUnicode_CompareWithASCIIString(key, spec.fields[i]) != 0) ++i;
      // The linear search above leaves i == count when the key names no field. Such values are
      // still walked so that unknown types are refused, and they set no bit.
      Status s = i < count ? field(context, i, v) : walk(v);
      if (!s.ok()) return std::move(s).error();
      // seen is a 64-bit mask with bit i set for field i, so a spec may have at most 64 fields.
      if (i < count) seen |= std::uint64_t{1} << i;
    }
    // The first missing field in field order is named. Example: with fields name, total_violation,
    // expr_values and only "name" given, seen is 0b001 and the error is "missing field
    // `total_violation`".
    if (!spec.fields_optional) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!(seen & (std::uint64_t{1} << i))) return failure(std::string("missing field `") + spec.fields[i] + "`");
      }
    }
    return seen;
  }
  // Fields are taken by position. Extra items are neither read nor walked, and a short sequence
  // fails at the first missing index.
  if (PyList_Check(value) || PyTuple_Check(value)) {
    Ref items = Ref::steal(PySequence_Tuple(value));
    if (!items) return fetch_error();
    auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(items.get()));
    for (std::size_t i = 0; i < count; ++i) {
      if (i == n) {
        // Example: three fields and a two-item list give "invalid length 2, expected struct
        // PyViolation with 3 elements", after field 0 and field 1 have already been read.
        return failure("invalid length " + std::to_string(n) + ", expected struct " + spec.name + " with " +
                       std::to_string(count) + " elements");
      }
      if (Status s = field(context, i, PyTuple_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i))); !s.ok()) {
        return std::move(s).error();
      }
      seen |= std::uint64_t{1} << i;
    }
    return seen;
  }
  // Any other value is refused, for instance "invalid type: integer `3`, expected struct
  // PyViolation".
  return wrong_type(value, std::string("struct ") + spec.name);
}

Status put(PyObject* dict, const char* key, PyObject* value) {
  // value is owned from here on, so it is released even when the insert fails. A null value means
  // its maker already set a Python error.
  Ref owned = Ref::steal(value);
  if (!owned || PyDict_SetItemString(dict, key, owned.get()) < 0) return fetch_error();
  return ok_status();
}

Status put(PyObject* dict, const std::string& key, PyObject* value) {
  Ref owned = Ref::steal(value);
  // If building the key fails, owned still releases the value.
  Ref text = Ref::steal(str_object(key));
  if (!owned || !text || PyDict_SetItem(dict, text.get(), owned.get()) < 0) return fetch_error();
  return ok_status();
}

Result<Ref> index_tuple(std::span<const std::uint64_t> indices) {
  Result<Ref> tuple = new_tuple(indices.size());
  if (!tuple.ok()) return tuple;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // If this fails partway, the tuple Ref releases the partly filled tuple, and its unset slots
    // are null.
    PyObject* n = PyLong_FromUnsignedLongLong(indices[i]);
    if (n == nullptr) return fetch_error();
    PyTuple_SET_ITEM(tuple->get(), static_cast<Py_ssize_t>(i), n);
  }
  return tuple;
}

}  // namespace tw::py::dict_form
