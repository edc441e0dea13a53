#pragma once
// The constraint namespace: stable ids for the instances of constraints.
// Per constraint name it remembers which forall values (the subscript) got
// which id and where the constraint came from, so that evaluating a
// constraint again returns its ids, and another constraint under the same
// name and subscript is refused. One counter serves every name.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "interpreter/instance_data.hpp"
#include "model/expression/expression.hpp"
#include "model/sense.hpp"
#include "util/id_map.hpp"

namespace tw {

using ConstraintSubscript = std::vector<InstanceDataValue>;

struct ConstraintSubscriptHash {
  std::size_t operator()(const ConstraintSubscript& s) const noexcept;
};

// The constraint as the user wrote it. Shared by all the instances of one
// evaluation: one copy of the definition, however many instances.
struct UserInput {
  Expression left;
  Expression right;
  ConstraintSense sense;
};

struct DuplicatedOneHotVariables {
  std::uint64_t dec_var_id;
  std::uint64_t constraint_id;
};

struct OtherReason {
  std::string source;
};

class ConstraintProvenance {
 public:
  static ConstraintProvenance user_input(std::shared_ptr<const UserInput> body) {
    return ConstraintProvenance(std::move(body));
  }
  static ConstraintProvenance derived(DuplicatedOneHotVariables reason) { return ConstraintProvenance(reason); }
  static ConstraintProvenance derived(OtherReason reason) { return ConstraintProvenance(std::move(reason)); }

  // Same variant with equal contents; user input by sense and structural
  // equality of both sides.
  friend bool operator==(const ConstraintProvenance& a, const ConstraintProvenance& b);
  std::string debug_text() const;

 private:
  using Value = std::variant<std::shared_ptr<const UserInput>, DuplicatedOneHotVariables, OtherReason>;
  template <class T>
  explicit ConstraintProvenance(T value) : value_(std::move(value)) {}
  Value value_;
};

struct ConstraintDef {
  ConstraintSubscript subscript;
  ConstraintProvenance provenance;
};

struct ConstraintSubscriptRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<ConstraintDef> subs_defs;
};

struct SubscriptAssignment {
  std::vector<ConstraintSubscriptRange> ranges;

  struct Found {
    std::uint64_t id;
    const ConstraintProvenance* provenance;
  };
  std::optional<Found> find(const ConstraintSubscript& subscript, std::uint64_t hash) const;
  // Points the subscript at the def at (range, offset); a subscript
  // registered before now names the later def.
  void enter(const ConstraintSubscript& subscript, std::uint64_t hash, std::size_t range, std::size_t offset);
  // Fetch ahead what find() and enter() of `hash` read: the head of its
  // chain, and (the head being fetched already) the first def the chain
  // names. Lookups of a whole forall's subscripts go to scattered places.
  void prefetch_head(std::uint64_t hash) const noexcept { heads_.prefetch(hash); }
  void prefetch_def(std::uint64_t hash) const noexcept;
  // Room for `count` more entries without growing.
  void reserve(std::size_t count) {
    heads_.reserve_hashed(count);
    slots_.reserve(slots_.size() + count);
  }

 private:
  // The defs by the hash of their subscript: the head of a chain through
  // `next` of the defs whose subscripts share a hash.
  struct Slot {
    std::size_t range;
    std::size_t offset;
    std::size_t next;
  };
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t slot_of(const ConstraintSubscript& subscript, std::uint64_t hash) const;
  IdMap<std::size_t, false> heads_;
  std::vector<Slot> slots_;
};

struct RegisteredConstraint {
  const ConstraintSubscript* subscript;
  std::uint64_t id;
  const ConstraintProvenance* provenance;
};

class ConstraintNamespace {
 public:
  // One id per def, in order: the id already registered for an equal
  // subscript with an equal provenance, or a new one. A def whose subscript
  // length differs from the name's, or that meets its subscript under
  // another provenance, fails the call, which then changes nothing but the
  // creation of the name's empty assignment.
  Result<std::vector<std::uint64_t>> register_defs(const std::string& name, std::vector<ConstraintDef> defs);
  // The same without copying a subscript: the defs with a new subscript are
  // moved out of `defs` into the namespace, the others stay (when all are
  // new, `defs` is left empty). `subscripts`,
  // when given, receives per def its subscript exactly as brought (not the
  // equal one registered before, which may differ in the sign of a zero),
  // wherever it now lives; valid until `defs` changes or the name is
  // registered again.
  Result<std::vector<std::uint64_t>> register_defs(const std::string& name, std::vector<ConstraintDef>& defs,
                                                   std::vector<const ConstraintSubscript*>* subscripts);
  // Every registered def of the name, ranges in creation order.
  Result<std::vector<RegisteredConstraint>> name_to_ids(const std::string& name) const;

  std::uint64_t last_id() const noexcept { return last_id_; }
  std::string debug_text() const;

 private:
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::string, SubscriptAssignment> table_;
};

// "ConstraintSubscript([Scalar(1.0)])"
std::string subscript_debug_text(const ConstraintSubscript& subscript);

}  // namespace tw
