#pragma once
// NumPy arrays made from native vectors and read back into them. Every
// array handed out is new and owns a copy, so changing it never reaches the
// native value it came from.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "binding/errors.hpp"

namespace tw::py {

// A new float64 array of `shape` holding `data` in row-major order (whose
// length is the product of the shape). A shape NumPy cannot hold (too many
// axes, a size beyond its index type) is a ValueError.
Result<Ref> f64_array(std::span<const std::uint64_t> shape, const std::vector<double>& data);
// One axis.
Result<Ref> f64_array(const std::vector<double>& data);
// A new two-dimensional uint64 array of rows × columns.
Result<Ref> u64_matrix(std::uint64_t rows, std::uint64_t columns, const std::vector<std::uint64_t>& data);

// The shape and row-major elements of a float64 array of any layout, copied;
// nothing for an object that is not a float64 ndarray.
struct F64Array {
  std::vector<std::uint64_t> shape;
  std::vector<double> data;
};
Result<std::optional<F64Array>> read_f64_array(PyObject* object);

}  // namespace tw::py
