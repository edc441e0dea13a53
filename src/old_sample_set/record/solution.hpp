#pragma once
// The legacy solution of every sample: per variable name, one value array
// per sample, all dense or all sparse. Entries read from Python or JSON are
// kept as given; only the conversion to dense decides whether a sparse
// entry addresses its shape.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "util/json_reader.hpp"

namespace tw::old_sample_set {

using Shape = std::vector<std::uint64_t>;

// The number of elements of a shape (1 for no axes). A count that cannot be
// held in memory is refused as the allocator would refuse it: bad_alloc.
std::size_t element_count(std::span<const std::uint64_t> shape);

struct COOFormat;

// One sample's dense values: `data` holds element_count(shape) floats in
// row-major order.
struct ArrayFormat {
  Shape shape;
  std::vector<double> data;

  // Elements compare as floats: NaN never equal, 0.0 equal to -0.0.
  friend bool operator==(const ArrayFormat&, const ArrayFormat&) = default;

  // Every element that is not equal to 0.0 (NaN is kept), in row-major order.
  COOFormat try_to_coo_format() const;
};

// One sample's sparse values: value k sits at the index formed by entry k of
// every axis list.
struct COOFormat {
  std::vector<std::vector<std::uint64_t>> non_zero_indices;
  std::vector<double> non_zero_values;
  Shape shape;

  friend bool operator==(const COOFormat&, const COOFormat&) = default;

  // A zero array of the shape with the values stored in order (a later
  // value at the same index wins); an index that does not address the
  // array is an IndexError.
  Result<ArrayFormat> try_to_array_format() const;
};

struct SolutionMap {
  using Sparse = std::map<std::string, std::vector<COOFormat>>;
  using Dense = std::map<std::string, std::vector<ArrayFormat>>;
  // The order of the alternatives is the order of the JSON variant names.
  std::variant<Sparse, Dense> value;

  friend bool operator==(const SolutionMap&, const SolutionMap&) = default;

  bool is_dense() const { return value.index() == 1; }
  // Name by name and entry by entry; the first failure is the result.
  Result<SolutionMap> try_to_dense() const;
  SolutionMap to_sparse() const;
  // Each name's entries at `positions`, in their order, by the rule of
  // `pick` (select.hpp); the kind is kept.
  Result<SolutionMap> select(std::span<const std::size_t> positions) const;

  void append_text(std::string& out) const;
  // {"Sparse":{...}} or {"Dense":{...}}
  void append_json(std::string& out) const;
  static Result<SolutionMap> read_json(json::Reader& r);
};

// The text of one sample: the tuple form of a sparse entry, the nested
// bracket form of a dense array (shortened from 500 elements on).
void append_sample_text(std::string& out, const COOFormat& entry);
void append_sample_text(std::string& out, const ArrayFormat& entry);

}  // namespace tw::old_sample_set
