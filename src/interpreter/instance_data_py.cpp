#include "interpreter/instance_data_py.hpp"

#include <cstring>
#include <unordered_set>

#include "binding/classes.hpp"
#include "binding/numpy.hpp"
#include "binding/numpy_values.hpp"
#include "binding/object.hpp"
#include "jagged_array/jagged_array_py.hpp"
#include "util/memory_limit.hpp"

namespace tw::py {

namespace {

bool equivalent_to(PyArray_Descr* descr, int type_number) {
  PyArray_Descr* want = PyArray_DescrFromType(type_number);
  bool same = PyArray_EquivTypes(descr, want);
  Py_DECREF(want);
  return same;
}

// The elements of `array` in row-major order, whatever its strides and
// alignment, each read as an `Item` and converted to a double: one pass.
template <class Item>
void copy_elements(PyArrayObject* array, double* out) {
  int nd = PyArray_NDIM(array);
  const npy_intp* dims = PyArray_DIMS(array);
  const npy_intp* strides = PyArray_STRIDES(array);
  const char* base = PyArray_BYTES(array);
  npy_intp total = PyArray_SIZE(array);
  if (total == 0) return;
  if constexpr (std::is_same_v<Item, double>) {
    if (PyArray_IS_C_CONTIGUOUS(array)) {
      std::memcpy(out, base, static_cast<std::size_t>(total) * sizeof(double));
      return;
    }
  }
  if (nd == 0) {
    Item v;
    std::memcpy(&v, base, sizeof v);
    *out = static_cast<double>(v);
    return;
  }
  // An odometer over every axis but the last, which the inner loop walks.
  std::vector<npy_intp> position(static_cast<std::size_t>(nd), 0);
  npy_intp inner = dims[nd - 1];
  npy_intp inner_stride = strides[nd - 1];
  const char* row = base;
  for (npy_intp done = 0; done < total; done += inner) {
    const char* p = row;
    for (npy_intp k = 0; k < inner; ++k, p += inner_stride) {
      Item v;
      std::memcpy(&v, p, sizeof v);
      *out++ = static_cast<double>(v);
    }
    for (int axis = nd - 2; axis >= 0; --axis) {
      if (++position[static_cast<std::size_t>(axis)] < dims[axis]) {
        row += strides[axis];
        break;
      }
      row -= strides[axis] * (dims[axis] - 1);
      position[static_cast<std::size_t>(axis)] = 0;
    }
  }
}

// Steps 1 and 2: an int64 or float64 NumPy array; empty for anything else.
std::optional<InstanceDataValue> read_numpy_array(PyObject* object) {
  if (!PyArray_Check(object)) return std::nullopt;
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  bool is_int = equivalent_to(PyArray_DESCR(array), NPY_INT64);
  if (!is_int && !equivalent_to(PyArray_DESCR(array), NPY_FLOAT64)) return std::nullopt;
  DenseArray out;
  int nd = PyArray_NDIM(array);
  out.shape.assign(PyArray_DIMS(array), PyArray_DIMS(array) + nd);
  out.data.resize(static_cast<std::size_t>(PyArray_SIZE(array)));
  if (is_int) {
    copy_elements<std::int64_t>(array, out.data.data());
  } else {
    copy_elements<double>(array, out.data.data());
  }
  return InstanceDataValue::array(std::move(out));
}

// Nested lists read straight into a flat block when they are rectangular:
// the shape follows the first items down, then every list is checked
// against it while the leaves are read in row-major order. Empty when the
// data is not a non-empty rectangular block (ragged, an empty list, a
// number where a list belongs); an error for a refused leaf, which refuses
// the whole object whatever its shape.
Result<std::optional<DenseArray>> read_dense_nested(PyObject* object) {
  DenseArray out;
  std::unordered_set<PyObject*> chain;
  PyObject* item = object;
  while (PyList_Check(item) || PyTuple_Check(item)) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(item);
    // A list that holds itself first never ends; the full reader reports it.
    if (n == 0 || !chain.insert(item).second) return std::optional<DenseArray>{};
    out.shape.push_back(static_cast<std::uint64_t>(n));
    item = PySequence_Fast_ITEMS(item)[0];
  }
  std::uint64_t total = 1;
  for (std::uint64_t d : out.shape) {
    if (__builtin_mul_overflow(total, d, &total)) throw std::bad_alloc();
  }
  require_fits_in_memory(total, sizeof(double));
  out.data.reserve(total);
  std::size_t nd = out.shape.size();
  struct Frame {
    PyObject* list;
    Py_ssize_t next;
  };
  std::vector<Frame> stack;
  stack.reserve(nd);
  auto enter_list = [&](PyObject* list) {
    if (!(PyList_Check(list) || PyTuple_Check(list)) ||
        static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(list)) != out.shape[stack.size()])
      return false;
    stack.push_back({list, 0});
    return true;
  };
  if (!enter_list(object)) return std::optional<DenseArray>{};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == PySequence_Fast_GET_SIZE(f.list)) {
      stack.pop_back();
      continue;
    }
    PyObject* child = PySequence_Fast_ITEMS(f.list)[f.next++];
    if (stack.size() < nd) {
      if (!enter_list(child)) return std::optional<DenseArray>{};
      continue;
    }
    double value;
    int r = read_nested_leaf(child, value);
    if (r < 0) return fetch_error();
    if (r == 0) {
      // A list here makes the data ragged; the full reader decides.
      if (PyList_Check(child) || PyTuple_Check(child)) return std::optional<DenseArray>{};
      return Error::type("");
    }
    out.data.push_back(value);
  }
  return std::optional<DenseArray>(std::move(out));
}

Error unsupported(PyObject* object) {
  Ref repr = Ref::steal(PyObject_Repr(object));
  if (!repr) return fetch_error();
  const char* text = PyUnicode_AsUTF8(repr.get());
  if (text == nullptr) return fetch_error();
  return Error::type(std::string("Unsupported type for instance data: ") + text);
}

// Step 5: nested lists and tuples of numbers.
Result<InstanceDataValue> read_nested_data(PyObject* object) {
  if (PyList_Check(object) || PyTuple_Check(object)) {
    Result<std::optional<DenseArray>> dense = read_dense_nested(object);
    if (dense.ok() && *dense) return InstanceDataValue::array(std::move(**dense));
    if (!dense.ok()) {
      if (is_fatal_error(dense.error())) return std::move(dense).error();
      return unsupported(object);
    }
  }
  Result<NestedVec> nested = read_nested(object);
  if (!nested.ok()) {
    if (is_fatal_error(nested.error())) return std::move(nested).error();
    return unsupported(object);
  }
  // The dense test already failed for a list; what is left is a bare
  // number or ragged data.
  Result<JaggedArray> jagged = JaggedArray::try_new(std::move(nested).value());
  if (!jagged.ok()) return std::move(jagged).error();
  return InstanceDataValue::from_jagged(std::move(jagged).value());
}

// Step 3: Python's float conversion. A NumPy array of one element, of any
// type, is that element as a number; NumPy itself no longer converts arrays
// with axes, so the element is taken out first.
Result<std::optional<double>> read_float(PyObject* object) {
  Ref element;
  if (PyArray_Check(object)) {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_SIZE(array) != 1) return std::optional<double>{};
    element = Ref::steal(PyArray_GETITEM(array, PyArray_BYTES(array)));
    if (!element) {
      if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
      return std::optional<double>{};
    }
    object = element.get();
  }
  double number = PyFloat_AsDouble(object);
  if (!(number == -1.0 && PyErr_Occurred())) return std::optional<double>(number);
  if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
  return std::optional<double>{};
}

}  // namespace

Result<InstanceDataValue> read_instance_data(PyObject* object) {
  if (std::optional<InstanceDataValue> array = read_numpy_array(object)) return std::move(*array);
  if (std::optional<double> number = TW_TRY(read_float(object))) return InstanceDataValue::scalar(*number);
  PyTypeObject* jagged_type = jagged_array_class();
  if (jagged_type == nullptr) return fetch_error();
  if (PyObject_TypeCheck(object, jagged_type)) return InstanceDataValue::jagged(value_of<JaggedArray>(object));
  return read_nested_data(object);
}

Result<Ref> instance_data_to_python(const InstanceDataValue& value) {
  switch (value.kind()) {
    case InstanceDataValue::Kind::Scalar: {
      Ref out = Ref::steal(PyFloat_FromDouble(value.as_scalar()));
      if (!out) return fetch_error();
      return out;
    }
    case InstanceDataValue::Kind::Array: return f64_array(value.as_array().shape, value.as_array().data);
    case InstanceDataValue::Kind::JaggedArray: return wrap(jagged_array_class(), value.as_jagged());
  }
  return fetch_error();
}

}  // namespace tw::py
