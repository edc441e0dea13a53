/*
 * Hashes expression nodes so that equal nodes hash alike, and turns the raw enumeration numbers
 * kept in the records into enumeration values. ExprNodeHash writes the node's variant index, then
 * lets HashFields feed the active member's fields into one Hasher in declaration order. Optional
 * parts are preceded by a presence byte and id lists by their count, so neighbouring fields cannot
 * shift into one another. The kind_of and type_of accessors map any number outside an
 * enumeration's defined range to Unspecified.
 */
#include "protobuf/message/message.hpp"

#include "util/hasher.hpp"

namespace tw::pb {

namespace {

void hash_ids(Hasher& h, const NodeIds& ids) {
  // The count comes first, so a list of 1, 2 followed by a value 3 hashes apart from a list of 1
  // followed by 2, 3.
  h.write_u64(ids.size());
  for (NodeId id : ids) h.write_u64(id);
}

void hash_bound(Hasher& h, const std::optional<Bound>& b) {
  h.write_u8(b ? 1 : 0);
  if (b) {
    // The signed code enters as its 32-bit pattern, so -1 becomes 4294967295.
    h.write_u64(static_cast<std::uint32_t>(b->type));
    h.write_u64(b->bound_id);
  }
}

struct HashFields {
  Hasher& h;
  void operator()(const std::monostate&) const {}
  void operator()(const NumberLit& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.type));
    h.write_u64(m.value);
  }
  void operator()(const Placeholder& m) const {
    h.write_str(m.name);
    h.write_u64(m.ndim);
  }
  void operator()(const DecisionVar& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.type));
    h.write_str(m.name);
    hash_ids(h, m.shape_ids);
    hash_bound(h, m.lower_bound);
    hash_bound(h, m.upper_bound);
  }
  void operator()(const ArrayLength& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.type));
    h.write_u64(m.array_id);
    h.write_u64(m.axis);
  }
  void operator()(const UnaryOp& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.kind));
    h.write_u64(m.operand_id);
  }
  void operator()(const BinaryOp& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.kind));
    h.write_u64(m.left_id);
    h.write_u64(m.right_id);
  }
  void operator()(const CommutativeOp& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.kind));
    hash_ids(h, m.term_ids);
  }
  void operator()(const Element& m) const {
    h.write_str(m.name);
    h.write_u64(m.ndim);
    // The variant index keeps an Element holding a Bound apart from one holding a Range with the
    // same ids.
    h.write_u8(static_cast<std::uint8_t>(m.belong_to.index()));
    if (const Bound* b = std::get_if<field::kBound>(&m.belong_to)) hash_bound(h, *b);
    if (const Range* r = std::get_if<field::kRange>(&m.belong_to)) {
      h.write_u64(r->start_id);
      h.write_u64(r->end_id);
    }
  }
  void operator()(const Subscript& m) const {
    h.write_u64(m.ndim);
    h.write_u64(static_cast<std::uint32_t>(m.type));
    h.write_u64(m.variable_id);
    hash_ids(h, m.subscript_ids);
  }
  void operator()(const ReductionOp& m) const {
    h.write_u64(static_cast<std::uint32_t>(m.kind));
    h.write_u8(m.index ? 1 : 0);
    if (m.index) {
      h.write_u64(m.index->element_id);
      h.write_u8(m.index->condition_id ? 1 : 0);
      if (m.index->condition_id) h.write_u64(*m.index->condition_id);
    }
    h.write_u64(m.operand_id);
  }
};

template <class E>
E known_or_unspecified(std::int32_t value, std::int32_t last) noexcept {
  // Example with last = 6 for UnaryKind: 4 gives Log2, while 0, -1 and 7 all give Unspecified.
  return value >= 1 && value <= last ? static_cast<E>(value) : E::Unspecified;
}

}  // namespace

std::size_t ExprNodeHash::operator()(const ExprNode& node) const noexcept {
  Hasher h;
  h.write_u8(static_cast<std::uint8_t>(node.kind.index()));
  std::visit(HashFields{h}, node.kind);
  return static_cast<std::size_t>(h.finish());
}

UnaryKind kind_of(const UnaryOp& m) noexcept { return known_or_unspecified<UnaryKind>(m.kind, 6); }
BinaryKind kind_of(const BinaryOp& m) noexcept { return known_or_unspecified<BinaryKind>(m.kind, 8); }
CommutativeKind kind_of(const CommutativeOp& m) noexcept { return known_or_unspecified<CommutativeKind>(m.kind, 7); }
ReductionKind kind_of(const ReductionOp& m) noexcept { return known_or_unspecified<ReductionKind>(m.kind, 2); }
DecisionVarType type_of(const DecisionVar& m) noexcept { return known_or_unspecified<DecisionVarType>(m.type, 5); }

}  // namespace tw::pb
