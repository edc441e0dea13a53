#include "sample_set/info_value_py.hpp"

#include <optional>
#include <unordered_set>
#include <vector>

#include "binding/args.hpp"
#include "binding/object.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/name_map_py.hpp"

namespace tw::py {

namespace {

// What one Python value becomes: a leaf node, an open container, or
// nothing this conversion accepts.
enum class Shape { Leaf, List, Map, Mismatch };

struct Rules {
  // Classifies a value, filling `leaf` for a leaf; an error only when it
  // must reach the user.
  Result<Shape> (*classify)(PyObject* value, InfoNode& leaf);
  // A map key's text; empty when the key is refused.
  Result<std::optional<std::string>> (*key_text)(PyObject* key);
  // Dictionary forms visit a dict's entries from last to first.
  bool entries_last_first;
};

Result<std::optional<std::string>> utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(std::string(data, static_cast<std::size_t>(size)));
}

// One traversal for both conversions, with an explicit stack: nesting can be
// as deep as Python allows. Each open container keeps a snapshot of its
// items, so Python code run by a conversion cannot pull them away, and the
// containers on the current path, so that a value holding itself is refused
// rather than followed forever. Empty on a mismatch.
Result<std::optional<InfoValue>> build(PyObject* top, const Rules& rules) {
  struct Frame {
    PyObject* container;
    Ref items;  // tuple of items, or list of (key, value) pairs for a map
    bool map;
    Py_ssize_t next = 0;
  };
  std::vector<Frame> path;
  std::unordered_set<PyObject*> on_path;
  InfoValueBuilder builder;
  const std::optional<InfoValue> mismatch;
  auto enter = [&](PyObject* value, std::string key) -> Result<bool> {
    InfoNode node;
    Shape shape = TW_TRY(rules.classify(value, node));
    if (shape == Shape::Mismatch || on_path.count(value) != 0) return false;
    node.key = std::move(key);
    Ref items;
    if (shape == Shape::List) {
      node.kind = InfoKind::List;
      items = Ref::steal(PySequence_Tuple(value));
    } else if (shape == Shape::Map) {
      node.kind = InfoKind::Map;
      items = Ref::steal(PyDict_Items(value));
      if (items && rules.entries_last_first && PyList_Reverse(items.get()) < 0) items = Ref();
    }
    if (shape != Shape::Leaf && !items) {
      if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
      return false;
    }
    builder.add(std::move(node));
    if (shape != Shape::Leaf) {
      path.push_back(Frame{value, std::move(items), shape == Shape::Map});
      on_path.insert(value);
    }
    return true;
  };
  if (!TW_TRY(enter(top, std::string()))) return mismatch;
  while (!path.empty()) {
    Frame& frame = path.back();
    PyObject* items = frame.items.get();
    Py_ssize_t n = frame.map ? PyList_GET_SIZE(items) : PyTuple_GET_SIZE(items);
    if (frame.next == n) {
      on_path.erase(frame.container);
      path.pop_back();
      builder.close();
      continue;
    }
    Py_ssize_t i = frame.next++;
    if (!frame.map) {
      if (!TW_TRY(enter(PyTuple_GET_ITEM(items, i), std::string()))) return mismatch;
      continue;
    }
    PyObject* pair = PyList_GET_ITEM(items, i);
    Ref keep = Ref::borrow(pair);
    std::optional<std::string> key = TW_TRY(rules.key_text(PyTuple_GET_ITEM(pair, 0)));
    if (!key || !TW_TRY(enter(PyTuple_GET_ITEM(pair, 1), std::move(*key)))) return mismatch;
  }
  return std::optional<InfoValue>(std::move(builder).finish());
}

// The direct conversion: candidates in order, failed attempts discarded.
Result<Shape> classify_argument(PyObject* v, InfoNode& leaf) {
  if (v == Py_None) {
    leaf.kind = InfoKind::Null;
    return Shape::Leaf;
  }
  if (PyUnicode_Check(v)) {
    if (std::optional<std::string> text = TW_TRY(utf8_of(v))) {
      leaf.kind = InfoKind::String;
      leaf.text = std::move(*text);
      return Shape::Leaf;
    }
  }
  if (Ref index = Ref::steal(PyNumber_Index(v))) {
    long long n = PyLong_AsLongLong(index.get());
    if (!(n == -1 && PyErr_Occurred())) {
      leaf.kind = InfoKind::Int;
      leaf.int_value = n;
      return Shape::Leaf;
    }
  }
  if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
  double d = PyFloat_AsDouble(v);
  if (!(d == -1.0 && PyErr_Occurred())) {
    leaf.kind = InfoKind::Float;
    leaf.float_value = d;
    return Shape::Leaf;
  }
  if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
  if (!PyUnicode_Check(v) && PySequence_Check(v)) return Shape::List;
  if (PyDict_Check(v)) return Shape::Map;
  return Shape::Mismatch;
}

Result<std::optional<std::string>> argument_key(PyObject* key) {
  if (!PyUnicode_Check(key)) return std::optional<std::string>{};
  return utf8_of(key);
}

// The dictionary form: the converter's kinds, a bool fitting none.
Result<Shape> classify_dict_form(PyObject* v, InfoNode& leaf) {
  if (v == Py_None) {
    leaf.kind = InfoKind::Null;
    return Shape::Leaf;
  }
  if (PyUnicode_Check(v)) {
    leaf.kind = InfoKind::String;
    leaf.text = TW_TRY(dict_form::read_text(v));
    return Shape::Leaf;
  }
  if (PyLong_Check(v) && !PyBool_Check(v)) {
    leaf.kind = InfoKind::Int;
    leaf.int_value = TW_TRY(dict_form::read_int64(v));
    return Shape::Leaf;
  }
  if (PyFloat_Check(v)) {
    leaf.kind = InfoKind::Float;
    leaf.float_value = PyFloat_AS_DOUBLE(v);
    return Shape::Leaf;
  }
  if (PyList_Check(v) || PyTuple_Check(v)) return Shape::List;
  if (PyDict_Check(v)) return Shape::Map;
  return Shape::Mismatch;
}

Result<std::optional<std::string>> dict_form_key(PyObject* key) {
  if (!PyUnicode_Check(key)) return std::optional<std::string>{};
  return std::optional<std::string>(TW_TRY(dict_form::read_text(key)));
}

constexpr Rules kArgumentRules{classify_argument, argument_key, false};
constexpr Rules kDictFormRules{classify_dict_form, dict_form_key, true};

}  // namespace

Result<InfoValue> read_info_value(PyObject* object) {
  std::optional<InfoValue> value = TW_TRY(build(object, kArgumentRules));
  if (value) return std::move(*value);
  Result<std::string> name = type_dunder_name(object);
  if (!name.ok()) {
    if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
    return Error::type("Unsupported type: unknown type");
  }
  return Error::type("Unsupported type: " + *name);
}

Result<InfoValue> read_info_value_dict_form(PyObject* object) {
  std::optional<InfoValue> value = TW_TRY(build(object, kDictFormRules));
  if (value) return std::move(*value);
  // A value no dictionary form holds, or an integer beyond 64 bits, is
  // reported as such before the mismatch.
  if (Status s = dict_form::walk(object); !s.ok()) return std::move(s).error();
  return dict_form::failure("data did not match any variant of untagged enum InfoValue");
}

Result<Ref> to_python(const InfoValue& value) {
  struct Frame {
    Ref container;
    bool map;
    std::size_t left;
  };
  std::vector<Frame> open;
  Ref top;
  for (const InfoNode& node : value.nodes()) {
    Ref object;
    switch (node.kind) {
      case InfoKind::Null: object = Ref::borrow(Py_None); break;
      case InfoKind::String: object = Ref::steal(str_object(node.text)); break;
      case InfoKind::Int: object = Ref::steal(PyLong_FromLongLong(node.int_value)); break;
      case InfoKind::Float: object = Ref::steal(PyFloat_FromDouble(node.float_value)); break;
      case InfoKind::List: object = Ref::steal(PyList_New(0)); break;
      case InfoKind::Map: object = Ref::steal(PyDict_New()); break;
    }
    if (!object) return fetch_error();
    if (open.empty()) {
      top = object;
    } else {
      Frame& parent = open.back();
      --parent.left;
      if (parent.map) {
        if (Status s = dict_form::put(parent.container.get(), node.key, Ref(object).release()); !s.ok()) {
          return std::move(s).error();
        }
      } else if (PyList_Append(parent.container.get(), object.get()) < 0) {
        return fetch_error();
      }
    }
    if (node.kind == InfoKind::List || node.kind == InfoKind::Map) {
      open.push_back(Frame{object, node.kind == InfoKind::Map, node.children});
    }
    while (!open.empty() && open.back().left == 0) open.pop_back();
  }
  return top;
}

Result<InfoMap> read_info_map(PyObject* object) {
  return read_name_map<InfoValue>(object, [](PyObject* v) { return read_info_value(v); });
}

Result<InfoMap> read_info_map_dict_form(PyObject* object) {
  return read_name_map_dict_form<InfoValue>(object, [](PyObject* v) { return read_info_value_dict_form(v); });
}

Result<Ref> to_python(const InfoMap& map) {
  return name_map_to_python(map, [](const InfoValue& v) { return to_python(v); });
}

}  // namespace tw::py
