#pragma once
// One value of instance data: a number, a dense array of any number of
// axes, or a jagged array. Values are keys of the constraint namespace, so
// they compare and hash with totally ordered floats: NaN equals NaN and
// -0.0 equals 0.0.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "error/error.hpp"
#include "jagged_array/jagged_array.hpp"

namespace tw {

using DataIndex = std::span<const std::uint64_t>;

class InstanceDataValue {
 public:
  enum class Kind : std::uint8_t { Scalar = 0, Array = 1, JaggedArray = 2 };

  static InstanceDataValue scalar(double value) { return InstanceDataValue(value); }
  static InstanceDataValue array(DenseArray array) { return InstanceDataValue(std::move(array)); }
  // Kept jagged whatever its data.
  static InstanceDataValue jagged(JaggedArray array) { return InstanceDataValue(std::move(array)); }
  // The normalising conversion: a single number is a scalar, data that
  // passes the dense test a dense array, anything else stays jagged.
  static InstanceDataValue from_jagged(JaggedArray array);

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  double as_scalar() const noexcept { return std::get<0>(v_); }
  const DenseArray& as_array() const noexcept { return std::get<1>(v_); }
  const JaggedArray& as_jagged() const noexcept { return std::get<2>(v_); }
  // 0 for a scalar, the number of axes of an array, the depth of a jagged
  // array.
  std::uint64_t dimension() const noexcept;

  // The number at a full index.
  Result<double> get(DataIndex index) const;
  // The same without the error: empty where get fails.
  std::optional<double> find(DataIndex index) const noexcept;
  // The value below a partial index, normalised: no axes left is a scalar.
  Result<InstanceDataValue> sub_array(DataIndex index) const;
  // The length of axis `axis` of the value below `index`.
  Result<std::uint64_t> array_length(DataIndex index, std::uint64_t axis) const;

  // The values an element ranges over when this is its set, produced on
  // demand: iter_count of them, the k-th by iter_at(k). A scalar x gives
  // 0, 1, ..., up to x truncated (nothing when negative or NaN); an array
  // its sub-arrays along the first axis; a jagged array its top-level
  // children, normalised. A zero-axis array and a jagged array of depth 0
  // give nothing.
  std::uint64_t iter_count() const noexcept;
  InstanceDataValue iter_at(std::uint64_t k) const;

  // Compact JSON: 2, 0.5, null, [[1,2],[3,4]], [[1.5],[]].
  void append_json(std::string& out) const;
  std::string json() const;

  // "Scalar(1.0)", "Array([2], [1.0, 2.0])", "JaggedArray(JaggedArray { ... })".
  void append_debug(std::string& out) const;

  friend bool operator==(const InstanceDataValue& a, const InstanceDataValue& b) noexcept;
  std::uint64_t hash() const noexcept;

 private:
  explicit InstanceDataValue(double v) noexcept : v_(std::in_place_index<0>, v) {}
  explicit InstanceDataValue(DenseArray v) noexcept : v_(std::in_place_index<1>, std::move(v)) {}
  explicit InstanceDataValue(JaggedArray v) noexcept : v_(std::in_place_index<2>, std::move(v)) {}

  std::variant<double, DenseArray, JaggedArray> v_;
};

struct InstanceDataValueHash {
  std::size_t operator()(const InstanceDataValue& v) const noexcept { return v.hash(); }
};

// "[1, 5]": an index or a shape in messages.
std::string index_text(DataIndex index);

}  // namespace tw
