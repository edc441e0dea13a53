/*
 * Implements subscripting, axis lengths, iteration, JSON and debug text, equality and hashing for
 * instance-data values, switching on which of the three kinds the variant holds. Dense arrays keep
 * their numbers row-major in one flat vector, so an index becomes an offset by multiplying through
 * the shape. Jagged arrays hand lookups to NestedVec node walks. sub_array and iter_at share
 * block_at and jagged_part, and jagged results go back through from_jagged, so a leaf becomes a
 * scalar and dense-test data a dense array. Equality and hash both use the total-float helpers, so
 * values that compare equal also hash equal.
 */
#include "interpreter/instance_data.hpp"

#include "util/float_cast.hpp"
#include "util/float_text.hpp"
#include "util/total_float.hpp"

namespace tw {

namespace {

Error data_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

Error scalar_subscript_error() { return data_error("Try to subscript scalar placeholder"); }

// The number of elements of a block of these axes.
std::uint64_t element_count(std::span<const std::uint64_t> shape) noexcept {
  // An empty shape gives 1, so a block with no axes left holds one element.
  std::uint64_t n = 1;
  for (std::uint64_t d : shape) n *= d;
  return n;
}

// The block of `array` below index entries all in range, as a value.
InstanceDataValue block_at(const DenseArray& array, DataIndex index) {
  std::span<const std::uint64_t> shape(array.shape);
  std::uint64_t offset = 0;
  // Row-major offset of the block's first element, e.g. shape [2,3,4] and index [1,2]: offset
  // 1*3+2 = 5, rest [4] of size 4, so offset 20 and the block is data[20..24). The caller must
  // already have checked each entry against its axis.
  for (std::size_t k = 0; k < index.size(); ++k) offset = offset * shape[k] + index[k];
  std::span<const std::uint64_t> rest = shape.subspan(index.size());
  std::uint64_t size = element_count(rest);
  offset *= size;
  // An index covering every axis leaves a block of size 1, returned as a plain number.
  if (rest.empty()) return InstanceDataValue::scalar(array.data[offset]);
  DenseArray out;
  out.shape.assign(rest.begin(), rest.end());
  out.data.assign(array.data.begin() + static_cast<std::ptrdiff_t>(offset),
                  array.data.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return InstanceDataValue::array(std::move(out));
}

InstanceDataValue jagged_part(const JaggedArray& array, NestedVec::NodeId node, std::uint64_t depth_used) {
  // The remaining depth is clamped at 0 rather than wrapping when the index was deeper than dim.
  std::uint64_t dim = array.dim > depth_used ? array.dim - depth_used : 0;
  // Goes through from_jagged so the subtree is normalised to scalar, dense or jagged.
  return InstanceDataValue::from_jagged(JaggedArray{array.data.subtree(node), dim});
}

void append_dense_json(std::string& out, const DenseArray& array) {
  const std::vector<std::uint64_t>& shape = array.shape;
  std::size_t ndim = shape.size();
  if (ndim == 1) {
    // The common case, a forall over the rows of a matrix: no stack.
    out += '[';
    for (std::uint64_t k = 0; k < shape[0]; ++k) {
      if (k > 0) out += ',';
      append_json_number(out, array.data[k]);
    }
    out += ']';
    return;
  }
  // Leaves are reached in row-major order, so they use up the flat data one after another.
  std::uint64_t next_leaf = 0;
  struct Frame {
    std::size_t axis;
    std::uint64_t next;
  };
  std::vector<Frame> stack;
  // Past the last axis a number is written; otherwise a bracket opens and a frame counts that
  // axis's children.
  auto enter = [&](std::size_t axis) {
    if (axis == ndim) {
      append_json_number(out, array.data[next_leaf++]);
    } else {
      out += '[';
      stack.push_back({axis, 0});
    }
  };
  // With no axes, enter(0) writes the first element as a bare number and the loop never runs.
  enter(0);
  while (!stack.empty()) {
    Frame& f = stack.back();
    // An exhausted frame closes its bracket; an axis of length 0 yields "[]".
    if (f.next == shape[f.axis]) {
      out += ']';
      stack.pop_back();
      continue;
    }
    // A comma goes before every child except the first, e.g. shape [2,2] with data 1,2,3,4 gives
    // [[1,2],[3,4]].
    if (f.next++ > 0) out += ',';
    enter(f.axis + 1);
  }
}

}  // namespace

std::string index_text(DataIndex index) {
  std::string out = "[";
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(index[i]);
  }
  out += ']';
  return out;
}

InstanceDataValue InstanceDataValue::from_jagged(JaggedArray array) {
  // A leaf root is a single number. Otherwise as_array yields a value only for dense-test data,
  // and anything else stays jagged.
  if (array.data.is_leaf(NestedVec::kRoot)) return scalar(array.data.value(NestedVec::kRoot));
  if (std::optional<DenseArray> dense = array.data.as_array()) return InstanceDataValue(std::move(*dense));
  return InstanceDataValue(std::move(array));
}

std::uint64_t InstanceDataValue::dimension() const noexcept {
  switch (kind()) {
    case Kind::Scalar: return 0;
    case Kind::Array: return as_array().shape.size();
    case Kind::JaggedArray: return as_jagged().dim;
  }
  return 0;
}

std::optional<double> InstanceDataValue::find(DataIndex index) const noexcept {
  switch (kind()) {
    case Kind::Scalar:
      // A scalar answers only the empty index.
      if (!index.empty()) return std::nullopt;
      return as_scalar();
    case Kind::Array: {
      const DenseArray& a = as_array();
      // A dense array needs exactly one entry per axis; partial indexes belong to sub_array.
      if (index.size() != a.shape.size()) return std::nullopt;
      std::uint64_t offset = 0;
      for (std::size_t k = 0; k < index.size(); ++k) {
        if (index[k] >= a.shape[k]) return std::nullopt;
        offset = offset * a.shape[k] + index[k];
      }
      return a.data[offset];
    }
    case Kind::JaggedArray: return as_jagged().get(index);
  }
  return std::nullopt;
}

Result<double> InstanceDataValue::get(DataIndex index) const {
  // find is tried first, and the error text is built only after it fails, worded by kind.
  if (std::optional<double> v = find(index)) return *v;
  switch (kind()) {
    case Kind::Array:
      return data_error("Index " + index_text(index) + " is out of range for shape " + index_text(as_array().shape));
    case Kind::JaggedArray: return data_error("Index " + index_text(index) + " is out of range for jagged array");
    // Only a scalar reaches here: it fails whenever the index is not empty.
    default: return scalar_subscript_error();
  }
}

Result<InstanceDataValue> InstanceDataValue::sub_array(DataIndex index) const {
  switch (kind()) {
    case Kind::Scalar: return scalar_subscript_error();
    case Kind::Array: {
      const DenseArray& a = as_array();
      std::span<const std::uint64_t> shape(a.shape);
      // Too many entries is reported before any entry is checked against its axis.
      if (index.size() > shape.size())
        return data_error("Dimension mismatch: index " + index_text(index) + " is out of range for shape " +
                          index_text(shape));
      for (std::size_t k = 0; k < index.size(); ++k) {
        // The message names the failing entry as axis 0 of the remaining shape, e.g. shape [2,3]
        // with index [0,5] gives "Index 5 is out of range for axis 0 of shape [3]".
        if (index[k] >= shape[k])
          return data_error("Index " + std::to_string(index[k]) + " is out of range for axis 0 of shape " +
                            index_text(shape.subspan(k)));
      }
      // An empty index returns a copy of the whole array.
      return block_at(a, index);
    }
    case Kind::JaggedArray: {
      const JaggedArray& j = as_jagged();
      // walk gives no node when any step is out of range.
      std::optional<NestedVec::NodeId> node = j.data.walk(index);
      if (!node) return data_error("Index " + index_text(index) + " is out of range for jagged array");
      return jagged_part(j, *node, index.size());
    }
  }
  return scalar_subscript_error();
}

Result<std::uint64_t> InstanceDataValue::array_length(DataIndex index, std::uint64_t axis) const {
  switch (kind()) {
    case Kind::Scalar: return data_error("len_at of scalar placeholder is not allowed");
    case Kind::Array: {
      const std::vector<std::uint64_t>& shape = as_array().shape;
      // Only the number of index entries counts, not their values.
      if (index.size() < shape.size() && axis < shape.size() - index.size()) return shape[index.size() + axis];
      return data_error("axis " + std::to_string(axis) + " is out of range");
    }
    case Kind::JaggedArray: {
      // A jagged array can only report the child count at a node.
      if (axis != 0) return data_error("JaggedArray only supports axis 0, but got " + std::to_string(axis));
      if (std::optional<std::uint64_t> n = as_jagged().size_at(index)) return *n;
      return data_error("index " + index_text(index) + " is out of range");
    }
  }
  return data_error("len_at of scalar placeholder is not allowed");
}

std::uint64_t InstanceDataValue::iter_count() const noexcept {
  switch (kind()) {
    // 3.7 truncates to 3, so iter_at yields 0, 1 and 2.
    case Kind::Scalar: return saturating_trunc<std::uint64_t>(as_scalar());
    case Kind::Array: return as_array().shape.empty() ? 0 : as_array().shape[0];
    case Kind::JaggedArray: {
      const NestedVec& data = as_jagged().data;
      // A leaf root has no children, so it gives no iterations.
      return data.is_leaf(NestedVec::kRoot) ? 0 : data.size(NestedVec::kRoot);
    }
  }
  return 0;
}

InstanceDataValue InstanceDataValue::iter_at(std::uint64_t k) const {
  switch (kind()) {
    // A scalar's k-th value is k itself.
    case Kind::Scalar: return scalar(static_cast<double>(k));
    case Kind::Array: {
      // block_at does not check this entry, so k must be below iter_count.
      const std::uint64_t index[] = {k};
      return block_at(as_array(), index);
    }
    case Kind::JaggedArray: {
      const JaggedArray& j = as_jagged();
      // One level of depth is used by stepping to child k of the root.
      return jagged_part(j, j.data.child(NestedVec::kRoot, k), 1);
    }
  }
  return scalar(0.0);
}

void InstanceDataValue::append_json(std::string& out) const {
  switch (kind()) {
    case Kind::Scalar: append_json_number(out, as_scalar()); return;
    case Kind::Array: append_dense_json(out, as_array()); return;
    case Kind::JaggedArray: as_jagged().data.append_json(out); return;
  }
}

std::string InstanceDataValue::json() const {
  std::string out;
  append_json(out);
  return out;
}

// Each branch leaves its text open, and the single closing parenthesis after the switch ends it.
void InstanceDataValue::append_debug(std::string& out) const {
  switch (kind()) {
    case Kind::Scalar:
      out += "Scalar(";
      append_sample_float_text(out, as_scalar());
      break;
    case Kind::Array:
      out += "Array(" + index_text(as_array().shape) + ", [";
      for (std::size_t i = 0; i < as_array().data.size(); ++i) {
        if (i > 0) out += ", ";
        append_sample_float_text(out, as_array().data[i]);
      }
      out += ']';
      break;
    case Kind::JaggedArray: out += "JaggedArray(" + as_jagged().text(); break;
  }
  out += ')';
}

bool operator==(const InstanceDataValue& a, const InstanceDataValue& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case InstanceDataValue::Kind::Scalar: return total_float_eq(a.as_scalar(), b.as_scalar());
    case InstanceDataValue::Kind::Array: {
      const DenseArray& x = a.as_array();
      const DenseArray& y = b.as_array();
      // The element loop relies on equal shapes meaning equal data lengths, so y is indexed with
      // x's size.
      if (x.shape != y.shape) return false;
      for (std::size_t i = 0; i < x.data.size(); ++i) {
        if (!total_float_eq(x.data[i], y.data[i])) return false;
      }
      return true;
    }
    case InstanceDataValue::Kind::JaggedArray:
      // Equal node data alone is not enough; the declared depth must match too.
      return a.as_jagged().data.total_eq(b.as_jagged().data) && a.as_jagged().dim == b.as_jagged().dim;
  }
  return false;
}

std::uint64_t InstanceDataValue::hash() const noexcept {
  Hasher h;
  // The kind byte goes first, so a scalar and a one-element array holding the same number hash
  // apart.
  h.write_u8(static_cast<std::uint8_t>(kind()));
  switch (kind()) {
    case Kind::Scalar: hash_total_float(h, as_scalar()); break;
    case Kind::Array:
      // The axis count goes before the dimensions, keeping the shape's length apart from the
      // element data that follows.
      h.write_u64(as_array().shape.size());
      for (std::uint64_t d : as_array().shape) h.write_u64(d);
      for (double v : as_array().data) hash_total_float(h, v);
      break;
    case Kind::JaggedArray:
      as_jagged().data.hash(h);
      h.write_u64(as_jagged().dim);
      break;
  }
  return h.finish();
}

}  // namespace tw
