/*
 * Converts Python dicts to PyMetadata and back with explicit stacks instead of recursion. Reading
 * keeps one Frame per container on the current path, each holding a snapshot of its entries. Dict
 * entries are sorted by key before they reach MetadataBuilder, so objects come out in the
 * canonical order, and a set of containers on the path rejects any value that contains itself.
 * Writing walks the node vector with a stack of open Python containers and their remaining child
 * counts, putting each new value into its parent.
 */
#include "old_sample_set/metadata_py.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "binding/args.hpp"
#include "binding/value_args.hpp"

namespace tw::py {

using old_sample_set::JsonKind;
using old_sample_set::MetadataBuilder;
using old_sample_set::MetadataNode;
using old_sample_set::PyMetadata;

namespace {

struct Entry {
  std::string key;   // empty for array items
  PyObject* value;   // borrowed from the frame's holder
};

// A container being read: its entries, taken from a snapshot that `holder`
// keeps alive, so nothing the walk does can change or free them.
struct Frame {
  // Keeps the list or tuple of entries alive while the entries' borrowed pointers are used.
  Ref holder;
  // The container's identity, removed from the path set once its entries are done.
  PyObject* container;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

Result<Frame> object_frame(PyObject* dict) {
  // PyDict_Items builds a new list of (key, value) tuples, so later changes to the dict leave this
  // snapshot unchanged.
  Frame frame{Ref::steal(PyDict_Items(dict)), dict, {}};
  if (!frame.holder) return fetch_error();
  const Py_ssize_t n = PyList_GET_SIZE(frame.holder.get());
  frame.entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GET_ITEM(frame.holder.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    // A non-str key is a RuntimeError that names the key's type.
    if (!PyUnicode_Check(key))
      return Error::of(ErrorClass::RuntimeError, std::string("a metadata key must be a str, not ") + Py_TYPE(key)->tp_name);
    Result<std::string> text = read_str(key);
    if (!text.ok()) return std::move(text).error();
    frame.entries.push_back({std::move(text).value(), PyTuple_GET_ITEM(pair, 1)});
  }
  // std::string orders by unsigned bytes: the byte-wise order of UTF-8.
  std::sort(frame.entries.begin(), frame.entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return frame;
}

Result<Frame> array_frame(PyObject* sequence) {
  // A list is copied with PyList_AsTuple so the walk cannot see later changes. A tuple cannot
  // change, so it serves as its own snapshot.
  Frame frame{PyList_Check(sequence) ? Ref::steal(PyList_AsTuple(sequence)) : Ref::borrow(sequence), sequence, {}};
  if (!frame.holder) return fetch_error();
  const Py_ssize_t n = PyTuple_GET_SIZE(frame.holder.get());
  frame.entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) frame.entries.push_back({std::string(), PyTuple_GET_ITEM(frame.holder.get(), i)});
  return frame;
}

// A scalar node of `value`, by the first kind it is.
Status read_scalar(PyObject* value, MetadataNode& node) {
  // bool is checked before int because Python's bool is a subclass of int; otherwise True would be
  // read as the Int 1.
  if (PyUnicode_Check(value)) {
    Result<std::string> text = read_str(value);
    if (!text.ok()) return std::move(text).error();
    node.kind = JsonKind::String;
    node.text = std::move(text).value();
  } else if (PyBool_Check(value)) {
    node.kind = JsonKind::Bool;
    node.bool_value = value == Py_True;
  } else if (PyLong_Check(value)) {
    long long v = PyLong_AsLongLong(value);
    // An int outside signed 64 bits makes PyLong_AsLongLong raise OverflowError. The error check
    // tells that case apart from a real -1.
    if (v == -1 && PyErr_Occurred()) return fetch_error();
    node.kind = JsonKind::Int;
    node.int_value = v;
  } else if (PyFloat_Check(value)) {
    node.kind = JsonKind::Float;
    // NaN and infinities are stored as Null later, by MetadataBuilder::add.
    node.float_value = PyFloat_AsDouble(value);
  } else if (value == Py_None) {
    node.kind = JsonKind::Null;
  } else {
    // Any other type, a set for instance, is a TypeError.
    return Error::type(std::string("a metadata value cannot be of type ") + Py_TYPE(value)->tp_name);
  }
  return ok_status();
}

Result<Ref> scalar_object(const MetadataNode& node) {
  switch (node.kind) {
    case JsonKind::Bool: return bool_object(node.bool_value);
    case JsonKind::Int: {
      Ref out = Ref::steal(PyLong_FromLongLong(node.int_value));
      if (!out) return fetch_error();
      return out;
    }
    case JsonKind::Float: return float_object(node.float_value);
    case JsonKind::String: {
      Ref out = Ref::steal(str_object(node.text));
      if (!out) return fetch_error();
      return out;
    }
    // This covers Null. Array and Object never get here, because metadata_dict creates those
    // itself.
    default: return Ref::borrow(Py_None);
  }
}

}  // namespace

Result<PyMetadata> read_metadata(PyObject* dict) {
  MetadataBuilder builder;
  std::vector<Frame> stack;
  // The containers being read: one met again inside itself would never end.
  std::unordered_set<PyObject*> path{dict};
  Result<Frame> root = object_frame(dict);
  if (!root.ok()) return std::move(root).error();
  stack.push_back(std::move(root).value());
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // A finished container leaves the path, so the same list may appear again as a sibling; only
    // nesting inside itself is refused.
    if (frame.next == frame.entries.size()) {
      path.erase(frame.container);
      stack.pop_back();
      // The root object is closed by finish().
      if (!stack.empty()) builder.close();
      continue;
    }
    // next is advanced first, and the key is moved out because this entry is not read again.
    Entry& entry = frame.entries[frame.next++];
    PyObject* value = entry.value;
    MetadataNode node;
    node.key = std::move(entry.key);
    // A dict becomes an Object; a list or a tuple becomes an Array.
    const bool object = PyDict_Check(value);
    if (object || PyList_Check(value) || PyTuple_Check(value)) {
      // For example, d = {}; d["a"] = d is caught here, because d is still on the path.
      if (!path.insert(value).second) return Error::value("the metadata contains itself");
      Result<Frame> child = object ? object_frame(value) : array_frame(value);
      if (!child.ok()) return std::move(child).error();
      node.kind = object ? JsonKind::Object : JsonKind::Array;
      // The container node is added before its children, which keeps the preorder.
      builder.add(std::move(node));
      // push_back can reallocate and leave `frame` dangling, so the loop continues at once and
      // reads stack.back() again.
      stack.push_back(std::move(child).value());
      continue;
    }
    if (Status s = read_scalar(value, node); !s.ok()) return s.error();
    builder.add(std::move(node));
  }
  return std::move(builder).finish();
}

Result<PyMetadata> read_metadata_value(PyObject* object) {
  if (!PyDict_Check(object)) {
    // A failure while getting the type name is propagated as it is; a missing name reads "unknown
    // type".
    std::optional<std::string> name = TW_TRY(attempt(type_dunder_name(object)));
    return Error::value("Expected dictionary, but got " + name.value_or("unknown type"));
  }
  return read_metadata(object);
}

Result<Ref> metadata_dict(const PyMetadata& metadata) {
  const std::vector<MetadataNode>& nodes = metadata.nodes();
  Ref root = Ref::steal(PyDict_New());
  if (!root) return fetch_error();
  struct Open {
    Ref container;
    std::size_t remaining;
  };
  // The root's remaining count is its number of top-level entries, or 0 when there are no nodes.
  std::vector<Open> stack{{root, nodes.empty() ? 0 : nodes.front().children}};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    while (stack.back().remaining == 0) stack.pop_back();
    Open& parent = stack.back();
    --parent.remaining;
    const MetadataNode& node = nodes[i];
    // New containers start empty and are filled by the nodes that follow them.
    Result<Ref> item = node.kind == JsonKind::Object  ? Result<Ref>(Ref::steal(PyDict_New()))
                       : node.kind == JsonKind::Array ? Result<Ref>(Ref::steal(PyList_New(0)))
                                                      : scalar_object(node);
    if (!item.ok()) return item;
    // A null Ref here means PyDict_New or PyList_New failed.
    if (!*item) return fetch_error();
    // The parent's type decides the insertion: by key into a dict, by append into a list.
    if (PyDict_Check(parent.container.get())) {
      if (Status s = set_item(parent.container.get(), node.key, *item); !s.ok()) return std::move(s).error();
    } else if (PyList_Append(parent.container.get(), item->get()) < 0) {
      return fetch_error();
    }
    // The container is kept open on the stack, so its children are added to the same object that
    // is already in the parent.
    if (node.kind == JsonKind::Object || node.kind == JsonKind::Array)
      stack.push_back({std::move(item).value(), node.children});
  }
  // Keys come out ascending because object entries are stored sorted and a dict keeps insertion
  // order.
  return root;
}

}  // namespace tw::py
