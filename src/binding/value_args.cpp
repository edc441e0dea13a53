/*
 * Converts between Python arguments and plain C++ numbers. Readers turn floats, optional floats
 * and number sequences into doubles and 64-bit integers. Builders make Python floats, ints, lists
 * and dict entries. Each failure is returned as the pending Python error through fetch_error.
 */
#include "binding/value_args.hpp"

#include <cstring>

#include "binding/convert.hpp"
#include "binding/numpy.hpp"
#include "binding/numpy_values.hpp"

namespace tw::py {

Result<double> read_f64(PyObject* object) {
  // Exact floats skip the general conversion, which cannot fail for them.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  double value = PyFloat_AsDouble(object);
  // -1.0 is also a valid result, so only a pending error marks a failure.
  if (value == -1.0 && PyErr_Occurred()) return fetch_error();
  return value;
}

Result<std::optional<double>> read_optional_f64(PyObject* object) {
  if (object == nullptr || object == Py_None) return std::optional<double>{};
  Result<double> value = read_f64(object);
  if (!value.ok()) return std::move(value).error();
  return std::optional<double>(*value);
}

Result<std::vector<double>> read_f64_list(PyObject* object) {
  if (PyArray_Check(object) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(object)) == 1) {
    Result<std::optional<F64Array>> array = read_f64_array(object);
    if (!array.ok()) return std::move(array).error();
    // An empty optional means read_f64_array did not take this array, so the element-by-element
    // reading below handles it.
    if (*array) return std::move((*array)->data);
  }
  return read_list<double>(object, read_f64);
}

Result<std::vector<std::uint64_t>> read_u64_list(PyObject* object) {
  return read_list<std::uint64_t>(object, read_u64);
}

Status check_dict_argument(PyObject* object) {
  if (!PyDict_Check(object)) return cannot_convert(object, "PyDict");
  return ok_status();
}

Status set_item(PyObject* dict, std::string_view key, Result<Ref> value) {
  if (!value.ok()) return std::move(value).error();
  // Keys may hold any character, NUL included.
  Ref name = Ref::steal(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
  // A failed string creation and a failed insertion both leave a Python error for fetch_error to
  // take.
  if (!name || PyDict_SetItem(dict, name.get(), value->get()) < 0) return fetch_error();
  return ok_status();
}

Result<Ref> float_object(double value) {
  Ref out = Ref::steal(PyFloat_FromDouble(value));
  if (!out) return fetch_error();
  return out;
}

Result<Ref> optional_float_object(const std::optional<double>& value) {
  // None is a shared singleton, so the caller gets a new reference to it rather than ownership.
  if (!value) return Ref::borrow(Py_None);
  return float_object(*value);
}

Result<Ref> u64_object(std::uint64_t value) {
  Ref out = Ref::steal(PyLong_FromUnsignedLongLong(value));
  if (!out) return fetch_error();
  return out;
}

Result<Ref> f64_list(const std::vector<double>& values) {
  return to_python_sequence(SequenceType::List, values, float_object);
}

Result<Ref> u64_list(const std::vector<std::uint64_t>& values) {
  return to_python_sequence(SequenceType::List, values, u64_object);
}

}  // namespace tw::py
