/*
 * Builds NumPy arrays from native vectors by allocating a fresh array of the right shape and
 * copying the bytes in. It reads float64 arrays back by first asking NumPy for a C-contiguous,
 * aligned version.
 */
#include "binding/numpy_values.hpp"

#include <cstring>
#include <string>

#include "binding/numpy.hpp"

namespace tw::py {

namespace {

Result<Ref> new_array(std::span<const std::uint64_t> shape, int type_num, const void* data, std::size_t bytes) {
  // dims is a fixed buffer of NPY_MAXDIMS entries, so a longer shape is refused before it is
  // filled.
  if (shape.size() > static_cast<std::size_t>(NPY_MAXDIMS)) {
    return Error::value("an array of " + std::to_string(shape.size()) + " axes exceeds NumPy's limit of " +
                        std::to_string(NPY_MAXDIMS));
  }
  npy_intp dims[NPY_MAXDIMS];
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // npy_intp is signed, so a 64-bit size above its maximum would turn negative when cast.
    if (shape[i] > static_cast<std::uint64_t>(NPY_MAX_INTP))
      return Error::value("the array size " + std::to_string(shape[i]) + " is too large for NumPy");
    dims[i] = static_cast<npy_intp>(shape[i]);
  }
  Ref array = Ref::steal(PyArray_SimpleNew(static_cast<int>(shape.size()), dims, type_num));
  if (!array) return fetch_error();
  // Zero bytes, as for an empty vector, skips the copy, so data is not read then.
  if (bytes != 0) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), data, bytes);
  return array;
}

}  // namespace

Result<Ref> f64_array(std::span<const std::uint64_t> shape, const std::vector<double>& data) {
  return new_array(shape, NPY_DOUBLE, data.data(), data.size() * sizeof(double));
}

Result<Ref> f64_array(const std::vector<double>& data) {
  const std::uint64_t shape[] = {data.size()};
  return f64_array(shape, data);
}

Result<Ref> u64_matrix(std::uint64_t rows, std::uint64_t columns, const std::vector<std::uint64_t>& data) {
  const std::uint64_t shape[] = {rows, columns};
  return new_array(shape, NPY_UINT64, data.data(), data.size() * sizeof(std::uint64_t));
}

Result<std::optional<F64Array>> read_f64_array(PyObject* object) {
  // Any other dtype, or a non-array, gives an empty optional rather than an error, so callers can
  // try other readings.
  if (!PyArray_Check(object) || PyArray_TYPE(reinterpret_cast<PyArrayObject*>(object)) != NPY_DOUBLE)
    return std::optional<F64Array>{};
  // A contiguous copy in native byte order, made by NumPy only when the
  // array is not already laid out so.
  Ref flat = Ref::steal(PyArray_FromArray(reinterpret_cast<PyArrayObject*>(object), PyArray_DescrFromType(NPY_DOUBLE),
                                          NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED));
  if (!flat) return fetch_error();
  auto* array = reinterpret_cast<PyArrayObject*>(flat.get());
  F64Array out;
  const npy_intp* dims = PyArray_DIMS(array);
  out.shape.assign(dims, dims + PyArray_NDIM(array));
  const auto* data = static_cast<const double*>(PyArray_DATA(array));
  // PyArray_SIZE is the product of the dimensions, so data gets every element in row-major order;
  // e.g. a 2×3 array yields shape {2,3} and six values.
  out.data.assign(data, data + PyArray_SIZE(array));
  return std::optional<F64Array>(std::move(out));
}

}  // namespace tw::py
