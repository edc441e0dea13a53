// The encoder. One list of fields per message serves both passes: a Sizer
// walks it to learn a message's length, a Writer walks it to write the bytes,
// asking a Sizer for each nested message's length before writing it. Every
// key is one byte: field numbers stay below 16 and wire types below 3.
#include <cstring>

#include "protobuf/message/wire.hpp"

namespace tw::pb {

namespace {

// All numbers go out as varints and all strings, lists and messages as length-delimited values.
constexpr std::uint8_t kVarint = 0;
constexpr std::uint8_t kLengthDelimited = 2;

// One byte per started group of seven significant bits, at least one. Example: 0 and 127 take 1
// byte, 300 takes 2, 2^64 - 1 takes 10.
std::size_t varint_size(std::uint64_t v) noexcept {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Enumerations and reference codes travel sign-extended to 64 bits.
std::uint64_t enum_bits(std::int32_t v) noexcept { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

// The payload of a packed list, without its key or length prefix.
std::size_t packed_length(const NodeIds& ids) noexcept {
  std::size_t n = 0;
  for (NodeId id : ids) n += varint_size(id);
  return n;
}

// Declared ahead because nested messages make the field lists call each other through Sizer and
// Writer.
template <class Out> void fields(Out& o, const NumberLit& m);
template <class Out> void fields(Out& o, const Placeholder& m);
template <class Out> void fields(Out& o, const Bound& m);
template <class Out> void fields(Out& o, const DecisionVar& m);
template <class Out> void fields(Out& o, const ArrayLength& m);
template <class Out> void fields(Out& o, const UnaryOp& m);
template <class Out> void fields(Out& o, const BinaryOp& m);
template <class Out> void fields(Out& o, const CommutativeOp& m);
template <class Out> void fields(Out& o, const Range& m);
template <class Out> void fields(Out& o, const Element& m);
template <class Out> void fields(Out& o, const Subscript& m);
template <class Out> void fields(Out& o, const Index& m);
template <class Out> void fields(Out& o, const ReductionOp& m);
template <class Out> void fields(Out& o, const ExprNode& m);
template <class Out> void fields(Out& o, const Expr& m);
template <class Out> void fields(Out& o, const ForallList& m);
template <class Out> void fields(Out& o, const Constraint& m);
template <class Out> void fields(Out& o, const CustomPenaltyTerm& m);
template <class Out> void fields(Out& o, const Problem& m);
template <class Out> void fields(Out& o, const Header& m);

template <class M>
std::size_t length_of(const M& m);

// A map entry: the key as field 1, the value as field 2 unless it is the
// default message.
template <class V>
struct MapEntry {
  // References into the map being encoded; an entry lives only for one map_field() iteration.
  const std::string& key;
  const V& value;
};

template <class Out, class V>
void fields(Out& o, const MapEntry<V>& e) {
  o.str(1, e.key);
  // Leaving out a default value loses nothing, since the decoder's map_entry() starts the value
  // from V{}.
  if (!(e.value == V{})) o.message(2, e.value);
}

// Mirrors Writer: for each field Writer emits it adds the key byte plus the payload, and it skips
// exactly the values Writer skips.
struct Sizer {
  std::size_t n = 0;

  void u64(std::uint32_t, std::uint64_t v) {
    // Zero is left out, and the decoder's defaults restore it.
    if (v != 0) n += 1 + varint_size(v);
  }
  void enumeration(std::uint32_t field, std::int32_t v) { u64(field, enum_bits(v)); }
  void present_u64(std::uint32_t, const std::optional<std::uint64_t>& v) {
    // Presence decides, not value: a set zero still costs the key and one byte.
    if (v) n += 1 + varint_size(*v);
  }
  void str(std::uint32_t, const std::string& s) {
    if (!s.empty()) n += 1 + varint_size(s.size()) + s.size();
  }
  void packed(std::uint32_t, const NodeIds& ids) {
    if (ids.empty()) return;
    std::size_t len = packed_length(ids);
    n += 1 + varint_size(len) + len;
  }
  template <class M>
  void message(std::uint32_t, const M& m) {
    // Nested messages are never left out, even when empty; then they cost two bytes, the key and a
    // zero length.
    std::size_t len = length_of(m);
    n += 1 + varint_size(len) + len;
  }
};

template <class M>
std::size_t length_of(const M& m) {
  Sizer s;
  fields(s, m);
  return s.n;
}

// Writes into room the caller has made; the lengths were computed first.
struct Writer {
  // The next free byte; each field advances it by what Sizer counted for that field, so writing a
  // Header from encode() ends at start + required.
  char* p;

  void byte(std::uint8_t b) { *p++ = static_cast<char>(b); }
  void varint(std::uint64_t v) {
    // Low seven bits first, top bit set on every byte but the last. Example: 300 writes AC 02.
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  // Example: field 3 with wire type 2 gives the byte 1A.
  void key(std::uint32_t field, std::uint8_t wire_type) { byte(static_cast<std::uint8_t>(field << 3 | wire_type)); }

  void u64(std::uint32_t field, std::uint64_t v) {
    if (v == 0) return;
    key(field, kVarint);
    varint(v);
  }
  void enumeration(std::uint32_t field, std::int32_t v) { u64(field, enum_bits(v)); }
  void present_u64(std::uint32_t field, const std::optional<std::uint64_t>& v) {
    if (!v) return;
    key(field, kVarint);
    varint(*v);
  }
  void str(std::uint32_t field, const std::string& s) {
    if (s.empty()) return;
    key(field, kLengthDelimited);
    varint(s.size());
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void packed(std::uint32_t field, const NodeIds& ids) {
    if (ids.empty()) return;
    key(field, kLengthDelimited);
    varint(packed_length(ids));
    for (NodeId id : ids) varint(id);
  }
  template <class M>
  void message(std::uint32_t field, const M& m) {
    key(field, kLengthDelimited);
    // Each nested message is sized again by a fresh Sizer just before its bytes, so a deep message
    // is sized once for every level that encloses it.
    varint(length_of(m));
    fields(*this, m);
  }
};

template <class Out, class M>
void optional_message(Out& o, std::uint32_t field, const std::optional<M>& m) {
  if (m) o.message(field, *m);
}

// The set member of a oneof, at its own field number.
template <std::size_t I = 0, class Out, class... Ts>
void oneof(Out& o, const std::variant<Ts...>& v) {
  // Compile-time scan over the alternatives: the one matching index() is written at field number
  // I, while monostate alternatives (unset, or an index placeholder) write nothing.
  if constexpr (I < sizeof...(Ts)) {
    if (v.index() == I) {
      if constexpr (!std::is_same_v<std::variant_alternative_t<I, std::variant<Ts...>>, std::monostate>)
        o.message(static_cast<std::uint32_t>(I), std::get<I>(v));
      return;
    }
    oneof<I + 1>(o, v);
  }
}

template <class Out, class V>
void map_field(Out& o, std::uint32_t field, const std::unordered_map<std::string, V>& map) {
  // Entries go out in the map's iteration order, each as its own occurrence of the field.
  for (const auto& [key, value] : map) o.message(field, MapEntry<V>{key, value});
}

template <class Out> void fields(Out& o, const NumberLit& m) {
  o.enumeration(1, m.type);
  o.u64(2, m.value);
}
template <class Out> void fields(Out& o, const Placeholder& m) {
  o.str(1, m.name);
  o.u64(2, m.ndim);
}
template <class Out> void fields(Out& o, const Bound& m) {
  o.enumeration(1, m.type);
  o.u64(2, m.bound_id);
}
template <class Out> void fields(Out& o, const DecisionVar& m) {
  o.enumeration(1, m.type);
  o.str(2, m.name);
  o.packed(3, m.shape_ids);
  optional_message(o, 4, m.lower_bound);
  optional_message(o, 5, m.upper_bound);
}
template <class Out> void fields(Out& o, const ArrayLength& m) {
  o.enumeration(1, m.type);
  o.u64(2, m.array_id);
  o.u64(3, m.axis);
}
template <class Out> void fields(Out& o, const UnaryOp& m) {
  o.enumeration(1, m.kind);
  o.u64(2, m.operand_id);
}
template <class Out> void fields(Out& o, const BinaryOp& m) {
  o.enumeration(1, m.kind);
  o.u64(2, m.left_id);
  o.u64(3, m.right_id);
}
template <class Out> void fields(Out& o, const CommutativeOp& m) {
  o.enumeration(1, m.kind);
  o.packed(2, m.term_ids);
}
template <class Out> void fields(Out& o, const Range& m) {
  o.u64(1, m.start_id);
  o.u64(2, m.end_id);
}
template <class Out> void fields(Out& o, const Element& m) {
  o.str(1, m.name);
  o.u64(2, m.ndim);
  oneof(o, m.belong_to);
}
template <class Out> void fields(Out& o, const Subscript& m) {
  o.u64(1, m.ndim);
  o.enumeration(2, m.type);
  o.u64(3, m.variable_id);
  o.packed(4, m.subscript_ids);
}
template <class Out> void fields(Out& o, const Index& m) {
  o.u64(1, m.element_id);
  o.present_u64(2, m.condition_id);
}
template <class Out> void fields(Out& o, const ReductionOp& m) {
  o.enumeration(1, m.kind);
  optional_message(o, 2, m.index);
  o.u64(3, m.operand_id);
}
// A node whose kind is unset encodes to no bytes.
template <class Out> void fields(Out& o, const ExprNode& m) { oneof(o, m.kind); }
template <class Out> void fields(Out& o, const Expr& m) {
  o.str(1, m.id);
  o.u64(2, m.root_id);
  // One occurrence of field 3 per node, in list order; the decoder appends each occurrence, so
  // node positions come back the same.
  for (const ExprNode& node : m.expr_nodes) o.message(3, node);
}
template <class Out> void fields(Out& o, const ForallList& m) {
  for (const Index& index : m.indices) o.message(1, index);
  for (const ExprNode& node : m.expr_nodes) o.message(2, node);
}
template <class Out> void fields(Out& o, const Constraint& m) {
  o.str(1, m.id);
  o.str(2, m.name);
  o.enumeration(3, m.sense);
  optional_message(o, 4, m.left);
  optional_message(o, 5, m.right);
  optional_message(o, 6, m.forall_list);
}
template <class Out> void fields(Out& o, const CustomPenaltyTerm& m) {
  o.str(1, m.id);
  o.str(2, m.name);
  optional_message(o, 3, m.term);
  optional_message(o, 4, m.forall_list);
}
template <class Out> void fields(Out& o, const Problem& m) {
  o.str(1, m.id);
  o.str(2, m.name);
  o.enumeration(3, m.sense);
  optional_message(o, 4, m.objective_function);
  map_field(o, 5, m.constraints);
  map_field(o, 6, m.custom_penalty_terms);
}
template <class Out> void fields(Out& o, const Header& m) {
  o.str(1, m.id);
  o.u64(2, m.version);
  oneof(o, m.body);
}

}  // namespace

std::size_t encoded_length(const Header& m) { return length_of(m); }
std::size_t encoded_length(const Problem& m) { return length_of(m); }
std::size_t encoded_length(const Constraint& m) { return length_of(m); }
std::size_t encoded_length(const CustomPenaltyTerm& m) { return length_of(m); }
std::size_t encoded_length(const ForallList& m) { return length_of(m); }
std::size_t encoded_length(const Expr& m) { return length_of(m); }
std::size_t encoded_length(const ExprNode& m) { return length_of(m); }

std::optional<CapacityShortfall> encode(const Header& header, std::string& out, std::size_t capacity) {
  std::size_t required = length_of(header);
  // Room left under capacity after the string's current contents, or zero if the string already
  // exceeds it.
  std::size_t remaining = capacity > out.size() ? capacity - out.size() : 0;
  // On a shortfall nothing is written and the string keeps its size.
  if (required > remaining) return CapacityShortfall{required, remaining};
  std::size_t start = out.size();
  // The bytes go after any existing content, written in place into the string's storage.
  out.resize(start + required);
  Writer w{out.data() + start};
  fields(w, header);
  return std::nullopt;
}

}  // namespace tw::pb
