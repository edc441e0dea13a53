#include "jagged_array/jagged_array.hpp"

#include <memory>

#include "util/float_text.hpp"
#include "util/total_float.hpp"

namespace tw {

NestedVec::NodeId NestedVec::Builder::push_leaf(double value) {
  if (first_child_) leaf_first_ = true;
  first_child_ = false;
  nodes_.push_back(Node{values_.size(), kLeaf});
  values_.push_back(value);
  return nodes_.size() - 1;
}

NestedVec::NodeId NestedVec::Builder::push_list(std::uint64_t count) {
  if (first_child_) {
    leaf_first_ = false;
  } else if (leaf_first_) {
    leaf_lists_whole_ = false;
  }
  first_child_ = false;
  nodes_.push_back(Node{0, count});
  return nodes_.size() - 1;
}

NestedVec NestedVec::leaf(double value) {
  Builder b;
  b.push_leaf(value);
  return std::move(b).finish();
}

std::optional<NestedVec::NodeId> NestedVec::walk(std::span<const std::uint64_t> index) const noexcept {
  NodeId node = kRoot;
  for (std::uint64_t k : index) {
    if (is_leaf(node) || k >= size(node)) return std::nullopt;
    node = child(node, k);
  }
  return node;
}

std::optional<std::span<const double>> NestedVec::leaf_row(NodeId list) const noexcept {
  const Node& at = nodes_[list];
  if (at.count == kLeaf) return std::nullopt;
  if (at.count == 0) return std::span<const double>();
  const Node& head = nodes_[at.first];
  if (leaf_lists_whole_) {
    if (head.count != kLeaf) return std::nullopt;
    // Rows are mostly read one after another, and the next list's children
    // follow these: its first child's node is fetched ahead, so that the
    // next row does not wait for it.
    if (at.first + at.count < nodes_.size()) __builtin_prefetch(&nodes_[at.first + at.count]);
    return std::span<const double>(values_.data() + head.first, at.count);
  }
  const std::uint64_t first_value = head.first;
  for (std::uint64_t k = 0; k < at.count; ++k) {
    const Node& child = nodes_[at.first + k];
    if (child.count != kLeaf || child.first != first_value + k) return std::nullopt;
  }
  return std::span<const double>(values_.data() + first_value, at.count);
}

NestedVec NestedVec::subtree(NodeId node) const {
  Builder b;
  // source[i] is the node of this tree that new node i copies.
  std::vector<NodeId> source;
  auto copy = [&](NodeId n) {
    if (is_leaf(n)) {
      b.push_leaf(value(n));
    } else {
      b.push_list(size(n));
    }
    source.push_back(n);
  };
  copy(node);
  for (NodeId i = 0; i < source.size(); ++i) {
    NodeId n = source[i];
    if (is_leaf(n)) continue;
    b.begin_children(i);
    for (std::uint64_t k = 0; k < size(n); ++k) copy(child(n, k));
  }
  return std::move(b).finish();
}

std::optional<std::uint64_t> NestedVec::uniform_depth() const {
  // Children come after their parent, so a backward pass sees every child
  // before its list. Only lists get an entry (a leaf's depth is 0), and
  // the array is left uninitialised: in data of many leaves the pages a
  // leaf's entry would lie in are never touched.
  constexpr std::int64_t kNone = -1;
  constexpr std::int64_t kUnset = -2;
  std::unique_ptr<std::int64_t[]> depth(new std::int64_t[nodes_.size()]);
  auto depth_of = [&](std::uint64_t c) { return nodes_[c].count == kLeaf ? 0 : depth[c]; };
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    const Node& n = nodes_[i];
    if (n.count == kLeaf) continue;
    std::int64_t d = kUnset;
    for (std::uint64_t k = 0; k < n.count && d != kNone; ++k) {
      std::uint64_t c = n.first + k;
      if (nodes_[c].count == 0) continue;
      const std::int64_t dc = depth_of(c);
      if (dc == kNone || (d != kUnset && d != dc)) {
        d = kNone;
      } else {
        d = dc;
      }
    }
    depth[i] = n.count == 0 ? 1 : d == kNone ? kNone : d == kUnset ? 2 : d + 1;
  }
  const std::int64_t root = depth_of(kRoot);
  if (root == kNone) return std::nullopt;
  return static_cast<std::uint64_t>(root);
}

std::optional<DenseArray> NestedVec::as_array() const {
  // Level by level: the nodes of one level are consecutive, and so are
  // their children, which make the next level.
  DenseArray out;
  std::uint64_t begin = kRoot, end = kRoot + 1;
  while (!is_leaf(begin)) {
    std::uint64_t len = nodes_[begin].count;
    if (len == 0) return std::nullopt;
    for (std::uint64_t i = begin; i < end; ++i) {
      if (nodes_[i].count != len) return std::nullopt;
    }
    out.shape.push_back(len);
    std::uint64_t next_end = nodes_[end - 1].first + len;
    begin = nodes_[begin].first;
    end = next_end;
  }
  for (std::uint64_t i = begin; i < end; ++i) {
    if (!is_leaf(i)) return std::nullopt;
  }
  // Every node is now known to lie in a complete level, so the leaves are
  // exactly the last level, in row-major order.
  out.data = values_;
  return out;
}

bool NestedVec::plain_eq(const NestedVec& other) const noexcept {
  return nodes_ == other.nodes_ && values_ == other.values_;
}

bool NestedVec::total_eq(const NestedVec& other) const noexcept {
  if (nodes_ != other.nodes_ || values_.size() != other.values_.size()) return false;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (!total_float_eq(values_[i], other.values_[i])) return false;
  }
  return true;
}

void NestedVec::hash(Hasher& hasher) const noexcept {
  hasher.write_u64(nodes_.size());
  for (const Node& n : nodes_) {
    hasher.write_u64(n.first);
    hasher.write_u64(n.count);
  }
  for (double v : values_) hash_total_float(hasher, v);
}

template <class Leaf>
void NestedVec::write_preorder(std::string& out, const char* open, const char* separator, const char* close,
                               Leaf&& leaf) const {
  struct Frame {
    NodeId list;
    std::uint64_t next;
  };
  std::vector<Frame> stack;
  auto enter = [&](NodeId n) {
    if (is_leaf(n)) {
      leaf(out, value(n));
    } else {
      out += open;
      stack.push_back({n, 0});
    }
  };
  enter(kRoot);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == size(f.list)) {
      out += close;
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += separator;
    enter(child(f.list, f.next++));
  }
}

void NestedVec::append_text(std::string& out) const {
  write_preorder(out, "Node([", ", ", "])", [](std::string& o, double v) {
    o += "Leaf(";
    append_sample_float_text(o, v);
    o += ')';
  });
}

void NestedVec::append_json(std::string& out) const {
  write_preorder(out, "[", ",", "]", [](std::string& o, double v) { append_json_number(o, v); });
}

Result<JaggedArray> JaggedArray::try_new(NestedVec data) {
  std::optional<std::uint64_t> depth = data.uniform_depth();
  if (!depth) return Error::of(ErrorClass::InterpreterError, "Depth cannot determined in JaggedArray");
  return JaggedArray{std::move(data), *depth};
}

std::string JaggedArray::text() const {
  std::string out = "JaggedArray { data: ";
  data.append_text(out);
  out += ", dim: ";
  out += std::to_string(dim);
  out += " }";
  return out;
}

std::optional<double> JaggedArray::get(std::span<const std::uint64_t> index) const noexcept {
  if (index.size() != dim) return std::nullopt;
  std::optional<NestedVec::NodeId> node = data.walk(index);
  if (!node || !data.is_leaf(*node)) return std::nullopt;
  return data.value(*node);
}

std::optional<std::uint64_t> JaggedArray::size_at(std::span<const std::uint64_t> index) const noexcept {
  if (index.size() >= dim) return std::nullopt;
  std::optional<NestedVec::NodeId> node = data.walk(index);
  if (!node || data.is_leaf(*node)) return std::nullopt;
  return data.size(*node);
}

}  // namespace tw
