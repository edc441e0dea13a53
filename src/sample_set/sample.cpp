/*
 * Implements sample records: equality and text of sparse variable values and samples, conversion
 * of a dense array view into sparse storage of its non-zero elements, and the reverse scatter into
 * a row-major buffer. var_value_from_array walks any strides with an odometer and emits indices in
 * row-major order, the order TupleMap::from_sorted is given. element_count sizes that walk and its
 * reservations. scatter_dense checks every key against the shape before writing, so its buffer
 * must hold element_count(shape) doubles.
 */
#include "sample_set/sample.hpp"

#include <algorithm>
#include <cstring>

#include "util/float_text.hpp"

namespace tw {

bool operator==(const PyVarValue& a, const PyVarValue& b) {
  return a.name == b.name && a.values == b.values && a.shape == b.shape && a.var_type == b.var_type;
}

VarValueRef var_value_from_array(std::string name, const DenseView& array, VarType var_type) {
  const std::size_t ndim = array.shape.size();
  std::vector<std::uint64_t> indices;
  std::vector<double> values;
  // memcpy reads a double from an address that arbitrary strides may leave unaligned.
  auto read = [](const char* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  std::optional<std::uint64_t> count = element_count(array.shape);
  // Room for every element up front: pages never written are never backed,
  // so a sparse array costs what it keeps, and a dense one is written once
  // instead of being copied at each doubling. Capped, so that a huge array
  // does not ask for more address space than growth would.
  constexpr std::uint64_t kMaxReserved = std::uint64_t{1} << 27;
  // An overflowing count reserves nothing, and a large one is capped; e.g. a billion elements
  // reserve 2^27 values.
  std::uint64_t reserved = count ? std::min(*count, kMaxReserved) : 0;
  values.reserve(reserved);
  // Indices take one entry per axis per kept value; a 0-d array reserves as if it had one axis but
  // stores none.
  indices.reserve(reserved * std::max<std::size_t>(ndim, 1));
  if (ndim == 0) {
    double v = read(array.data);
    // A 0-d array has one element and an empty index; like every other element it is kept only
    // when non-zero.
    if (v != 0.0) values.push_back(v);
  } else if (count && *count > 0) {
    // An odometer over the leading axes, the last axis the inner loop.
    // Positions are byte offsets from `data`, turned into pointers only for
    // elements that exist (strides may be negative).
    std::vector<std::uint64_t> at(ndim, 0);
    const std::uint64_t inner = array.shape[ndim - 1];
    const std::int64_t inner_stride = array.strides[ndim - 1];
    std::int64_t row = 0;
    while (true) {
      std::int64_t offset = row;
      for (std::uint64_t j = 0; j < inner; ++j, offset += inner_stride) {
        double v = read(array.data + offset);
        if (v != 0.0) {
          // A stored index is the leading counters followed by j; for shape [2,3], element (1,2)
          // stores 1 then 2.
          if (ndim > 1) indices.insert(indices.end(), at.begin(), at.end() - 1);
          indices.push_back(j);
          values.push_back(v);
        }
      }
      bool done = true;
      // Leading axes advance last to first, like carrying digits; the post-decrement skips the
      // inner axis, so a 1-d array ends after its single row.
      for (std::size_t axis = ndim - 1; axis-- > 0;) {
        row += array.strides[axis];
        if (++at[axis] < array.shape[axis]) {
          done = false;
          break;
        }
        // A wrapped axis gives back every stride added for it; e.g. shape [2,3], strides [24,8]:
        // after the second row, at[0] becomes 2 and row 48, minus 2*24 gives 0, and done stays
        // true.
        row -= static_cast<std::int64_t>(at[axis]) * array.strides[axis];
        at[axis] = 0;
      }
      if (done) break;
    }
  }
  // A mostly unused reservation is given back.
  if (values.size() < values.capacity() / 2) {
    values.shrink_to_fit();
    indices.shrink_to_fit();
  }
  return VarValueRef::make(std::move(name), TupleMap::from_sorted(ndim, std::move(indices), std::move(values)),
                           array.shape, var_type);
}

std::optional<std::uint64_t> element_count(std::span<const std::uint64_t> shape) {
  std::uint64_t count = 1;
  bool overflow = false;
  for (std::uint64_t dim : shape) {
    // A zero axis makes the count 0 even when other axes would overflow.
    if (dim == 0) return 0;
    // Overflow is only noted, so a zero axis found later still wins.
    if (__builtin_mul_overflow(count, dim, &count)) overflow = true;
  }
  if (overflow) return std::nullopt;
  return count;
}

Status scatter_dense(const PyVarValue& value, double* out) {
  const std::vector<std::uint64_t>& shape = value.shape;
  const TupleMap& map = value.values;
  for (std::size_t i = 0; i < map.size(); ++i) {
    TupleKeyView key = map.key(i);
    // A key must have one entry per axis, each below that axis's length; the offset is row-major,
    // e.g. key (1,2) in shape [2,3] gives 1*3 + 2 = 5.
    bool fits = key.size() == shape.size();
    std::uint64_t offset = 0;
    for (std::size_t axis = 0; fits && axis < key.size(); ++axis) {
      fits = key[axis] < shape[axis];
      offset = offset * shape[axis] + key[axis];
    }
    if (!fits) {
      std::string message = "Failed to index dense array by sparse index TupleKey([";
      append_index_list(message, key);
      message += "]). This is likely due to a shape mismatch. Array shape was: [";
      append_index_list(message, shape);
      message += ']';
      return Error::of(ErrorClass::IndexError, std::move(message));
    }
    // Positions with no stored value keep whatever the buffer held.
    out[offset] = map.value(i);
  }
  return ok_status();
}

void append_text(std::string& out, const PyVarValue& value) {
  out += "SparseVarValues(name=\"";
  out += value.name;
  out += "\", values={";
  value.values.append_text(out);
  out += "}, shape=(";
  append_tuple_text(out, value.shape);
  out += "), var_type=VarType.";
  out += kVarTypeNames[static_cast<std::size_t>(value.var_type)];
  out += ')';
}

bool operator==(const PySample& a, const PySample& b) {
  // Run info and variable values compare name by name in sorted order, variable values and
  // evaluations by content rather than by handle.
  return a.run_id == b.run_id && a.num_occurrences == b.num_occurrences &&
         a.run_info.equal(b.run_info, [](const InfoValue& x, const InfoValue& y) { return x == y; }) &&
         a.var_values.equal(b.var_values, [](const VarValueRef& x, const VarValueRef& y) { return *x == *y; }) &&
         *a.eval == *b.eval;
}

// The full flag only reaches the evaluation's text.
void append_text(std::string& out, const PySample& sample, bool full) {
  out += "Sample(run_id=\"";
  out += sample.run_id;
  out += "\", num_occurrences=";
  out += std::to_string(sample.num_occurrences);
  out += ", run_info={";
  sample.run_info.append_text(out, [](std::string& o, const InfoValue& v) { v.append_text(o); });
  out += "}, var_values={";
  sample.var_values.append_text(out, [](std::string& o, const VarValueRef& v) { append_text(o, *v); });
  out += "}, eval=";
  append_text(out, *sample.eval, full);
  out += ')';
}

}  // namespace tw
