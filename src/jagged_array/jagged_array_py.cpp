// Python class JaggedArray, and the reader of nested sequences that it
// shares with instance data.
#include "jagged_array/jagged_array_py.hpp"

#include <unordered_map>
#include <unordered_set>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "util/memory_limit.hpp"

namespace tw::py {

int read_nested_leaf(PyObject* object, double& out) {
  if (PyBool_Check(object)) return 0;
  if (PyLong_Check(object)) {
    long long v = PyLong_AsLongLong(object);
    if (v == -1 && PyErr_Occurred()) return -1;
    out = static_cast<double>(v);
    return 1;
  }
  if (PyFloat_Check(object)) {
    out = PyFloat_AS_DOUBLE(object);
    return 1;
  }
  return 0;
}

namespace {

bool is_nested_list(PyObject* object) { return PyList_Check(object) || PyTuple_Check(object); }

// What a refused object is, in the words of the constructor's message.
std::string unexpected_text(PyObject* object) {
  if (PyUnicode_Check(object)) {
    std::string out = "string \"";
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &n);
    if (text == nullptr) {
      // A str with lone surrogates has no UTF-8 form.
      PyErr_Clear();
      out += "<not UTF-8>";
    } else {
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (text[i] == '"' || text[i] == '\\') out += '\\';
        out += text[i];
      }
    }
    return out + '"';
  }
  if (PyBool_Check(object)) return object == Py_True ? "boolean `true`" : "boolean `false`";
  if (object == Py_None) return "Option value";
  if (PyDict_Check(object)) return "map";
  return std::string("object of type `") + Py_TYPE(object)->tp_name + "`";
}

Error refused(const std::string& what) {
  return Error::of(ErrorClass::RuntimeError,
                   "invalid type: " + what + ", expected a scalar or nested list of scalars");
}

// The number of nodes that `object` expands to, counting a list once per
// place it appears, saturated at UINT64_MAX; each distinct list is read
// once, so a short chain of lists repeated inside each other is measured
// without being expanded. Empty for a list that holds itself or a leaf of
// the wrong type: the reader reports those in its own words.
std::optional<std::uint64_t> expanded_nodes(PyObject* object) {
  if (!is_nested_list(object)) return 1;
  auto add = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
  };
  constexpr std::uint64_t kOpen = 0;  // on the walk's path: a cycle if met again
  std::unordered_map<PyObject*, std::uint64_t> nodes;
  struct Frame {
    PyObject* list;
    Py_ssize_t next;
    std::uint64_t count;
  };
  std::vector<Frame> stack{{object, 0, 1}};
  nodes.emplace(object, kOpen);
  while (true) {
    Frame& f = stack.back();
    if (f.next == PySequence_Fast_GET_SIZE(f.list)) {
      std::uint64_t count = f.count;
      nodes[f.list] = count;
      stack.pop_back();
      if (stack.empty()) return count;
      stack.back().count = add(stack.back().count, count);
      continue;
    }
    PyObject* child = PySequence_Fast_ITEMS(f.list)[f.next++];
    if (!is_nested_list(child)) {
      // A refused leaf is the reader's to report, whatever the size.
      if (PyBool_Check(child) || !(PyFloat_Check(child) || PyLong_Check(child))) return std::nullopt;
      f.count = add(f.count, 1);
      continue;
    }
    auto [at, fresh] = nodes.emplace(child, kOpen);
    if (!fresh) {
      if (at->second == kOpen) return std::nullopt;
      f.count = add(f.count, at->second);
      continue;
    }
    stack.push_back({child, 0, 1});
  }
}

// Data whose expanded tree could not fit in memory is refused before
// anything is built: expanding it would only end when memory runs out.
// Returns the node count when it could be measured, which also proves the
// data free of cycles.
std::optional<std::uint64_t> check_expanded_size(PyObject* object) {
  // A node, its number and its source pointer while being read.
  constexpr std::uint64_t kBytesPerNode = 32;
  std::optional<std::uint64_t> nodes = expanded_nodes(object);
  if (nodes) require_fits_in_memory(*nodes, kBytesPerNode);
  return nodes;
}

}  // namespace

Result<NestedVec> read_nested(PyObject* object) {
  const std::optional<std::uint64_t> measured = check_expanded_size(object);
  NestedVec::Builder builder;
  // source[i]: the list or tuple behind list node i; null for a leaf.
  std::vector<PyObject*> source;
  if (measured) {
    source.reserve(*measured);
    builder.reserve(*measured);
  }
  auto push = [&](PyObject* item) -> Status {
    if (is_nested_list(item)) {
      builder.push_list(static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(item)));
      source.push_back(item);
      return ok_status();
    }
    double value;
    int r = read_nested_leaf(item, value);
    if (r < 0) return fetch_error();
    if (r == 0) return refused(unexpected_text(item));
    builder.push_leaf(value);
    source.push_back(nullptr);
    return ok_status();
  };
  if (Status s = push(object); !s.ok()) return std::move(s).error();
  // A list that holds itself, directly or deeper, would be expanded
  // forever. Without a cycle, a list at level L lies below L distinct lists,
  // so a level deeper than the number of distinct lists met so far proves
  // one. Measured data has none, and needs no watch.
  const bool watch_cycles = !measured;
  std::unordered_set<PyObject*> lists;
  std::uint64_t level = 0;
  NestedVec::NodeId level_end = 1;
  for (NestedVec::NodeId i = 0; i < source.size(); ++i) {
    if (i == level_end) {
      ++level;
      level_end = source.size();
      if (watch_cycles && level > lists.size()) return refused("recursive list");
    }
    PyObject* list = source[i];
    if (list == nullptr) continue;
    if (watch_cycles) lists.insert(list);
    builder.begin_children(i);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    PyObject** items = PySequence_Fast_ITEMS(list);
    for (Py_ssize_t k = 0; k < n; ++k) {
      if (Status s = push(items[k]); !s.ok()) return std::move(s).error();
    }
  }
  return std::move(builder).finish();
}

namespace {

const JaggedArray& jagged(PyObject* self) { return value_of<JaggedArray>(self); }

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"obj"};
    static const Signature sig = signature("JaggedArray", names, 1);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<NestedVec> data = read_nested(arg[0]);
    if (!data.ok()) return finish(std::move(data).error());
    Result<JaggedArray> array = JaggedArray::try_new(std::move(data).value());
    if (!array.ok()) return finish(std::move(array).error());
    return finish(wrap(type, std::move(array).value()));
  });
}

Result<std::vector<std::uint64_t>> read_index(PyObject* object) {
  return for_argument("index", read_list<std::uint64_t>(object, read_u64));
}

Error invalid_index() { return Error::of(ErrorClass::IndexError, "Invalid index"); }

Result<Ref> get_at(PyObject* self, PyObject* key) {
  std::vector<std::uint64_t> index = TW_TRY(read_index(key));
  std::optional<double> v = jagged(self).get(index);
  if (!v) return invalid_index();
  return Ref::steal(PyFloat_FromDouble(*v));
}

PyObject* get(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"index"};
  static const Signature sig = signature("get", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) { return get_at(self, arg[0]); });
}

PyObject* subscript(PyObject* self, PyObject* key) {
  return guarded<PyObject*>(nullptr, [&] { return finish(get_at(self, key)); });
}

PyObject* size_at(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"index"};
  static const Signature sig = signature("size_at", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Result<Ref> {
    std::vector<std::uint64_t> index = TW_TRY(read_index(arg[0]));
    std::optional<std::uint64_t> n = jagged(self).size_at(index);
    if (!n) return invalid_index();
    return Ref::steal(PyLong_FromUnsignedLongLong(*n));
  });
}

PyObject* get_dim(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(jagged(self).dim); }

PyObject* str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(jagged(self).text()); });
}

PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (op == Py_NE) {
      // != is the negation of whatever == says through Python's protocol.
      // Not PyObject_RichCompareBool: its identity shortcut would make an
      // array holding NaN equal to itself.
      Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
      if (!eq) return nullptr;
      int truth = PyObject_IsTrue(eq.get());
      if (truth < 0) return nullptr;
      return PyBool_FromLong(!truth);
    }
    if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
    if (!PyObject_TypeCheck(other, jagged_array_class())) Py_RETURN_FALSE;
    const JaggedArray& a = jagged(self);
    const JaggedArray& b = jagged(other);
    return PyBool_FromLong(a.dim == b.dim && a.data.plain_eq(b.data));
  });
}

PyGetSetDef getset[] = {
    {"dim", get_dim, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(get)), METH_VARARGS | METH_KEYWORDS,
     "get($self, index)\n--\n\n"},
    {"size_at", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(size_at)), METH_VARARGS | METH_KEYWORDS,
     "size_at($self, index)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const char kDoc[] =
    "JaggedArray(obj)\n--\n\n"
    "Jagged array, a multi-dimensional array where each element can be an array of different length.\n\n"
    "Its depth, `dim`, is the same along every path; `get` and indexing take a full index (a list or a "
    "tuple, such as array[0, 1]), `size_at` a partial one.\n";

PyTypeObject* build() {
  ClassSpec spec = class_spec<JaggedArray>("tarnwick.JaggedArray", kDoc, construct);
  spec.methods = methods;
  spec.getset = getset;
  spec.slots = {
      {Py_tp_str, reinterpret_cast<void*>(str)},
      {Py_tp_richcompare, reinterpret_cast<void*>(richcompare)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
      {Py_mp_subscript, reinterpret_cast<void*>(subscript)},
  };
  return build_class(spec);
}

}  // namespace

PyTypeObject* jagged_array_class() { return class_once<build>(); }

}  // namespace tw::py
