#pragma once
// DetectorTerm: the node type of the hint detector's e-graph.
//
// A node is a kind with either a fixed number of child ids, any number of
// them (List only), or a leaf payload. Children are e-class ids inside the
// e-graph and positions of earlier nodes inside a flat term. Equality,
// order and hash are structural; floats use a total order (NaN equal to NaN
// and above everything, -0.0 equal to +0.0) so that every node has a place
// in the sorted classes and the hashcons.
#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "egraph/rec_expr.hpp"
#include "error/error.hpp"
#include "model/expression/operand/data_type.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "util/hasher.hpp"
#include "util/interner.hpp"

namespace tw::ast {

using egraph::Id;

// Declaration order is the order of kinds in comparisons.
enum class TermKind : std::uint8_t {
  List,
  Placeholder,
  Element,
  Range,
  Subscript,
  DecisionVar,
  ArrayLength,
  Abs,
  Ceil,
  Floor,
  Ln,
  Log10,
  Log2,
  Neg,
  Recip,
  Pow,
  Mod,
  Add,
  Mul,
  Min,
  Max,
  Sum,
  Prod,
  ComparisonExpr,
  Not,
  And,
  Or,
  Xor,
  Constraint,
  Bool,
  Float,
  DataType,
  DVarKind,
  ComparisonOpKind,
  Nothing,
  StringLit,
};

inline constexpr std::size_t kTermKinds = 36;

inline bool is_leaf_kind(TermKind kind) noexcept { return kind >= TermKind::Bool; }
// The child count of kinds Placeholder to Constraint; 0 for leaves and List.
std::size_t fixed_arity(TermKind kind) noexcept;
// The operator text of kinds List to Constraint; empty for leaves.
std::string_view op_text(TermKind kind) noexcept;

// The total order of floats: -1, 0 or 1.
inline int float_order(double a, double b) noexcept {
  if (std::isnan(a)) return std::isnan(b) ? 0 : 1;
  if (std::isnan(b)) return -1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

class DetectorTerm {
 public:
  // The most children a fixed-arity kind has (its ids are held inline).
  static constexpr std::size_t kMaxFixedArity = 6;
  // Builders. `op` takes exactly the kind's fixed number of ids.
  static DetectorTerm op(TermKind kind, std::span<const Id> ids) noexcept;
  static DetectorTerm op(TermKind kind, std::initializer_list<Id> ids) noexcept {
    return op(kind, std::span<const Id>(ids.begin(), ids.size()));
  }
  static DetectorTerm list(std::vector<Id> ids);
  static DetectorTerm boolean(bool value) noexcept { return leaf(TermKind::Bool, value ? 1 : 0); }
  static DetectorTerm number(double value) noexcept;
  static DetectorTerm data_type(PyDataType t) noexcept { return leaf(TermKind::DataType, static_cast<std::uint32_t>(t)); }
  static DetectorTerm dvar_kind(DecisionVarKind k) noexcept {
    return leaf(TermKind::DVarKind, static_cast<std::uint32_t>(k));
  }
  static DetectorTerm comparison_kind(tw::ComparisonOpKind k) noexcept {
    return leaf(TermKind::ComparisonOpKind, static_cast<std::uint32_t>(k));
  }
  static DetectorTerm nothing() noexcept { return leaf(TermKind::Nothing, 0); }
  static DetectorTerm string_lit(Symbol s) noexcept { return leaf(TermKind::StringLit, s.id); }

  // Reads a node from an operator text and child ids: "list" with any ids,
  // an operator of a fixed-arity kind with exactly its count, or a leaf text
  // with none (truth value, float, data type, decision-variable kind,
  // comparison kind, "none", quoted text, tried in this order).
  static Result<DetectorTerm> from_op(std::string_view text, std::vector<Id> ids);

  DetectorTerm() noexcept = default;
  DetectorTerm(const DetectorTerm& o) : f_(o.f_) {
    if (f_.kind == TermKind::List) set_list(copy_list(o.list(), f_.n_list));
  }
  DetectorTerm(DetectorTerm&& o) noexcept : f_(o.f_) {
    if (f_.kind == TermKind::List) o.f_.kind = TermKind::Nothing;  // the list now belongs here
  }
  DetectorTerm& operator=(const DetectorTerm& o) {
    if (this != &o) *this = DetectorTerm(o);
    return *this;
  }
  [[gnu::always_inline]] DetectorTerm& operator=(DetectorTerm&& o) noexcept {
    if (this != &o) {
      release();
      f_ = o.f_;
      if (f_.kind == TermKind::List) o.f_.kind = TermKind::Nothing;
    }
    return *this;
  }
  ~DetectorTerm() { release(); }

  TermKind kind() const noexcept { return f_.kind; }
  std::uint32_t op_key() const noexcept { return static_cast<std::uint32_t>(f_.kind); }
  bool is_leaf() const noexcept { return is_leaf_kind(f_.kind); }
  std::span<const Id> children() const noexcept {
    if (f_.kind == TermKind::List) return {list(), f_.n_list};
    return {f_.ids.data(), f_.arity};
  }
  std::span<Id> children_mut() noexcept {
    if (f_.kind == TermKind::List) return {list(), f_.n_list};
    return {f_.ids.data(), f_.arity};
  }

  // Leaf payloads; each only for its kind.
  bool bool_value() const noexcept { return small() != 0; }
  double float_value() const noexcept { return float_v(); }
  PyDataType data_type_value() const noexcept { return static_cast<PyDataType>(small()); }
  DecisionVarKind dvar_kind_value() const noexcept { return static_cast<DecisionVarKind>(small()); }
  tw::ComparisonOpKind comparison_kind_value() const noexcept { return static_cast<tw::ComparisonOpKind>(small()); }
  Symbol symbol() const noexcept { return Symbol{small()}; }

  // Pattern matching: same kind and child count, and equal leaf payloads.
  // Inline, with hash and order below: e-matching and hash-consing call
  // them for every node they visit.
  bool matches(const DetectorTerm& pattern) const noexcept {
    if (f_.kind != pattern.f_.kind) return false;
    if (is_leaf()) return *this == pattern;
    return children().size() == pattern.children().size();
  }
  std::size_t hash() const noexcept {
    Hasher h;
    h.write_u8(static_cast<std::uint8_t>(f_.kind));
    if (f_.kind == TermKind::Float) {
      h.write_u64(float_bits());
    } else if (is_leaf()) {
      h.write_u64(small());
    } else {
      auto ids = children();
      if (f_.kind == TermKind::List) h.write_u64(ids.size());
      for (Id id : ids) h.write_u64(id);
    }
    return static_cast<std::size_t>(h.finish());
  }

  // The hashcons' hash (egraph::hashcons_hash): for the nodes of fixed
  // arity, which are nearly all it files, one product per child, computed
  // side by side, instead of `hash`'s chain of mixing rounds. The others
  // take `hash`.
  std::uint64_t lookup_hash() const noexcept {
    if (is_leaf() || f_.kind == TermKind::List) return hash();
    static constexpr std::uint64_t kSpread[5] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                                 0xD6E8FEB86659FD93ull, 0xFF51AFD7ED558CCDull};
    std::uint64_t h = (static_cast<std::uint64_t>(f_.kind) + 1) * 0x94D049BB133111EBull;
    for (std::uint8_t i = 0; i < f_.arity; ++i) h ^= (static_cast<std::uint64_t>(f_.ids[i]) + 1) * kSpread[i];
    return h ^ (h >> 32);
  }

  // The hashcons' whole key (see egraph/hashcons.hpp): a low bit set so
  // that no key is zero, the kind in the six bits above it (kinds differ
  // there, and a kind has one arity), then the node's payload, for most
  // nodes of a saturation: the ids of one or two children below 2^28, or
  // of three (a constraint, a comparison, a sum or product) below 2^19; the
  // payload of a leaf other than a float; a float's bits (see float_bits)
  // when their low seven are zero, as for whole numbers and halves. Zero
  // for the others.
  //
  // The kinds of fixed arity, the nodes an applier looks up, are told
  // apart first, by one test.
  std::uint64_t exact_key() const noexcept {
    static_assert(kTermKinds <= 64);
    const std::uint64_t head = 1 | static_cast<std::uint64_t>(f_.kind) << 1;
    if (has_fixed_arity()) {
      if (f_.arity == 3) {
        const std::uint64_t a = f_.ids[0], b = f_.ids[1], c = f_.ids[2];
        if ((a | b | c) >> 19) return 0;
        return head | a << 7 | b << 26 | c << 45;
      }
      if (f_.arity > 3) return 0;
      const std::uint64_t a = f_.ids[0], b = f_.arity == 2 ? f_.ids[1] : 0;
      if ((a | b) >> 28) return 0;
      return head | a << 8 | b << 36;
    }
    if (f_.kind == TermKind::Float) {
      const std::uint64_t bits = float_bits();
      return bits & 0x7F ? 0 : head | bits;
    }
    return is_leaf() ? head | static_cast<std::uint64_t>(small()) << 8 : 0;
  }

  // The order key (see egraph/language.hpp) of a node of one to three
  // children with ids below 2^19: the kind above the ids, first child
  // highest, as the order compares them. Zero for the others.
  std::uint64_t order_key() const noexcept {
    if (is_leaf() || f_.kind == TermKind::List || f_.arity == 0 || f_.arity > 3) return 0;
    std::uint64_t key = static_cast<std::uint64_t>(f_.kind);
    for (std::uint8_t i = 0; i < 3; ++i) {
      const std::uint64_t id = i < f_.arity ? f_.ids[i] : 0;
      if (id >> 19) return 0;
      key = key << 19 | id;
    }
    return key;
  }

  [[gnu::always_inline]] friend std::strong_ordering operator<=>(const DetectorTerm& a, const DetectorTerm& b) noexcept {
    if (auto c = a.f_.kind <=> b.f_.kind; c != 0) return c;
    if (a.f_.kind == TermKind::Float) return float_order(a.float_v(), b.float_v()) <=> 0;
    if (a.is_leaf()) return a.small() <=> b.small();
    if (a.f_.kind != TermKind::List) {
      // One kind, one arity: the fixed ids compare in a plain loop.
      for (std::uint8_t i = 0; i < a.f_.arity; ++i)
        if (a.f_.ids[i] != b.f_.ids[i]) return a.f_.ids[i] <=> b.f_.ids[i];
      return std::strong_ordering::equal;
    }
    return std::lexicographical_compare_three_way(a.list(), a.list() + a.f_.n_list, b.list(), b.list() + b.f_.n_list);
  }
  // The same as the order's equality, without the three-way result: the
  // hashcons compares every node it finds under an equal hash.
  [[gnu::always_inline]] friend bool operator==(const DetectorTerm& a, const DetectorTerm& b) noexcept {
    if (a.f_.kind != b.f_.kind) return false;
    if (a.f_.kind == TermKind::Float) return float_order(a.float_v(), b.float_v()) == 0;
    if (a.is_leaf()) return a.small() == b.small();
    if (a.f_.kind != TermKind::List) {
      for (std::uint8_t i = 0; i < a.f_.arity; ++i)
        if (a.f_.ids[i] != b.f_.ids[i]) return false;
      return true;
    }
    return std::equal(a.list(), a.list() + a.f_.n_list, b.list(), b.list() + b.f_.n_list);
  }

 private:
  static DetectorTerm leaf(TermKind kind, std::uint32_t small) noexcept {
    DetectorTerm t;
    t.f_.kind = kind;
    t.f_.ids[0] = small;
    return t;
  }

  static Id* copy_list(const Id* ids, std::uint32_t n) {
    if (n == 0) return nullptr;
    Id* out = new Id[n];
    std::copy(ids, ids + n, out);
    return out;
  }
  void release() noexcept {
    if (f_.kind == TermKind::List) delete[] list();
  }
  // Kinds Placeholder to Constraint: neither a List nor a leaf.
  bool has_fixed_arity() const noexcept {
    return static_cast<std::uint8_t>(f_.kind) - 1u < static_cast<std::uint8_t>(TermKind::Bool) - 1u;
  }
  // The payloads, kept in the bytes of `ids`.
  std::uint32_t small() const noexcept { return f_.ids[0]; }
  double float_v() const noexcept {
    double f;
    std::memcpy(&f, f_.ids.data(), sizeof f);
    return f;
  }
  // The bits of a float, the same for equal floats: every NaN one way,
  // -0.0 as +0.0.
  std::uint64_t float_bits() const noexcept {
    const double x = float_v();
    const double f = std::isnan(x) ? std::nan("") : (x == 0 ? 0.0 : x);
    std::uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  void set_float(double f) noexcept { std::memcpy(f_.ids.data(), &f, sizeof f); }
  Id* list() const noexcept {
    Id* p;
    std::memcpy(&p, f_.ids.data(), sizeof p);
    return p;
  }
  void set_list(Id* p) noexcept { std::memcpy(f_.ids.data(), &p, sizeof p); }

  // Nodes fill the classes, the hashcons and the parent lists, and sorting
  // moves them: they are kept to 32 bytes, the payload of each kind in the
  // same six words: the children of a fixed-arity kind; the truth value,
  // enum value or symbol of a leaf (first word), a float (first two), or
  // the pointer to a List's n_list ids on the heap, which it owns. The
  // fields are one plain record, copied whole: a copy or move is then two
  // wide moves (and a List's fix-up), not one per field.
  struct Fields {
    TermKind kind = TermKind::Nothing;
    std::uint8_t arity = 0;
    std::uint32_t n_list = 0;
    std::array<Id, kMaxFixedArity> ids{};
  };
  Fields f_;
};
static_assert(sizeof(DetectorTerm) == 32);

using FlatTerm = egraph::RecExpr<DetectorTerm>;

// The readers of the two leaves that have their own messages.
Result<Symbol> string_lit_from_text(std::string_view text);
Status nothing_from_text(std::string_view text);

}  // namespace tw::ast
