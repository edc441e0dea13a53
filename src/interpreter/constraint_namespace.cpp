/*
 * Gives stable ids to constraint instances, kept per constraint name. register_defs checks that
 * subscript lengths agree and hashes every subscript once. It then looks each def up in the name's
 * SubscriptAssignment: an equal subscript with an equal provenance gets its old id back, and every
 * other def gets the next value of one counter shared by all names. The new defs become one
 * ConstraintSubscriptRange whose ids run from `start` up, and the assignment indexes each of them
 * by hash. Each index entry is a chain of Slots, and each Slot names a (range, offset) pair, so
 * the id is the range's start plus the offset.
 */
#include "interpreter/constraint_namespace.hpp"

#include "print/printer.hpp"
#include "util/hasher.hpp"

namespace tw {

namespace {

Error namespace_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

// The default return covers a value outside the three enumerators.
const char* sense_word(ConstraintSense sense) {
  switch (sense) {
    case ConstraintSense::Equal: return "EQUAL";
    case ConstraintSense::LessThanEq: return "LESS_THAN_EQUAL";
    case ConstraintSense::GreaterThanEq: return "GREATER_THAN_EQUAL";
  }
  return "EQUAL";
}

}  // namespace

// The length goes into the hash before the elements, so a subscript and a longer one that begins
// with it hash apart by their length.
std::size_t ConstraintSubscriptHash::operator()(const ConstraintSubscript& s) const noexcept {
  Hasher h;
  h.write_u64(s.size());
  for (const InstanceDataValue& v : s) h.write_u64(v.hash());
  return h.finish();
}

// UserInput bodies are compared by address first, since every instance of one evaluation shares
// one body; only distinct bodies fall back to comparing sense and both sides.
bool operator==(const ConstraintProvenance& a, const ConstraintProvenance& b) {
  if (a.value_.index() != b.value_.index()) return false;
  switch (a.value_.index()) {
    case 0: {
      const UserInput& x = *std::get<0>(a.value_);
      const UserInput& y = *std::get<0>(b.value_);
      return &x == &y || (x.sense == y.sense && x.left == y.left && x.right == y.right);
    }
    case 1:
      return std::get<1>(a.value_).dec_var_id == std::get<1>(b.value_).dec_var_id &&
             std::get<1>(a.value_).constraint_id == std::get<1>(b.value_).constraint_id;
    default: return std::get<2>(a.value_).source == std::get<2>(b.value_).source;
  }
}

std::string ConstraintProvenance::debug_text() const {
  switch (value_.index()) {
    case 0: {
      const UserInput& u = *std::get<0>(value_);
      return "UserInput { left: " + plain_text(u.left) + ", right: " + plain_text(u.right) +
             ", sense: " + sense_word(u.sense) + " }";
    }
    case 1:
      return "Derived(DuplicatedOneHotVariables { dec_var_id: " + std::to_string(std::get<1>(value_).dec_var_id) +
             ", constraint_id: " + std::to_string(std::get<1>(value_).constraint_id) + " })";
    default: return "Derived(Other { source: \"" + std::get<2>(value_).source + "\" })";
  }
}

std::string subscript_debug_text(const ConstraintSubscript& subscript) {
  std::string out = "ConstraintSubscript([";
  for (std::size_t i = 0; i < subscript.size(); ++i) {
    if (i > 0) out += ", ";
    subscript[i].append_debug(out);
  }
  return out + "])";
}

// Walks the chain for `hash` from its head (stored plus one) and compares whole subscripts,
// because distinct subscripts can share a hash. Returns the slot index, or kNone when no entry
// matches.
std::size_t SubscriptAssignment::slot_of(const ConstraintSubscript& subscript, std::uint64_t hash) const {
  const std::size_t* head = heads_.find(hash);
  for (std::size_t k = head != nullptr ? *head - 1 : kNone; k != kNone; k = slots_[k].next) {
    const Slot& slot = slots_[k];
    if (ranges[slot.range].subs_defs[slot.offset].subscript == subscript) return k;
  }
  return kNone;
}

// Only the first def of the chain is fetched; a collision chain's later defs are not.
void SubscriptAssignment::prefetch_def(std::uint64_t hash) const noexcept {
  const std::size_t* head = heads_.find(hash);
  if (head == nullptr) return;
  const Slot& slot = slots_[*head - 1];
  __builtin_prefetch(&ranges[slot.range].subs_defs[slot.offset]);
}

// The id is the range's start plus the def's offset: in a range 10..13, offset 2 is id 12.
std::optional<SubscriptAssignment::Found> SubscriptAssignment::find(const ConstraintSubscript& subscript,
                                                                    std::uint64_t hash) const {
  const std::size_t k = slot_of(subscript, hash);
  if (k == kNone) return std::nullopt;
  const ConstraintSubscriptRange& range = ranges[slots_[k].range];
  return Found{range.start + slots_[k].offset, &range.subs_defs[slots_[k].offset].provenance};
}

void SubscriptAssignment::enter(const ConstraintSubscript& subscript, std::uint64_t hash, std::size_t range,
                                std::size_t offset) {
  // An already indexed subscript keeps its place in its chain and only has its (range, offset)
  // replaced.
  if (const std::size_t k = slot_of(subscript, hash); k != kNone) {
    slots_[k].range = range;
    slots_[k].offset = offset;
    return;
  }
  // A head is stored plus one, so that a new entry's 0 means no chain.
  std::size_t& head = heads_[hash];
  // The new slot goes in front of the chain, its `next` being the old head. On an empty head, next
  // is kNone, the slot lands at index 0 and the head becomes 1.
  slots_.push_back(Slot{range, offset, head == 0 ? kNone : head - 1});
  head = slots_.size();
}

Result<std::vector<std::uint64_t>> ConstraintNamespace::register_defs(const std::string& name,
                                                                      std::vector<ConstraintDef> defs) {
  return register_defs(name, defs, nullptr);
}

Result<std::vector<std::uint64_t>> ConstraintNamespace::register_defs(
    const std::string& name, std::vector<ConstraintDef>& defs, std::vector<const ConstraintSubscript*>* subscripts) {
  // Creates the name's empty assignment when the name is new, even if the call fails later.
  SubscriptAssignment& assignment = table_[name];
  std::size_t expected = 0;
  // The expected length comes from the name's first stored def, or from this call's first def when
  // nothing is stored yet.
  if (!assignment.ranges.empty() && !assignment.ranges.front().subs_defs.empty()) {
    expected = assignment.ranges.front().subs_defs.front().subscript.size();
  } else if (!defs.empty()) {
    expected = defs.front().subscript.size();
  }
  for (const ConstraintDef& def : defs) {
    if (def.subscript.size() != expected)
      return namespace_error("Constraint '" + name + "' has given different sizes of subscripts; expected " +
                             std::to_string(expected) + ", but got " + std::to_string(def.subscript.size()) + " (" +
                             subscript_debug_text(def.subscript) + ")");
  }
  // Ids first, against the assignment as it was before this call; nothing
  // changes until every def has passed.
  std::vector<std::uint64_t> ids;
  ids.reserve(defs.size());
  std::vector<std::size_t> new_defs;
  std::vector<std::uint64_t> hashes;
  hashes.reserve(defs.size());
  // Ids are counted on a copy; last_id_ moves only once nothing can fail any more.
  std::uint64_t counter = last_id_;
  for (const ConstraintDef& def : defs) hashes.push_back(ConstraintSubscriptHash{}(def.subscript));
  // Each lookup fetches ahead for the ones kAhead and kAhead / 2 later.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < defs.size(); ++k) {
    if (k + kAhead < defs.size()) assignment.prefetch_head(hashes[k + kAhead]);
    if (k + kAhead / 2 < defs.size()) assignment.prefetch_def(hashes[k + kAhead / 2]);
    if (std::optional<SubscriptAssignment::Found> found = assignment.find(defs[k].subscript, hashes[k])) {
      if (!(*found->provenance == defs[k].provenance))
        return namespace_error("Constraint '" + name + "' already has subscript " +
                               subscript_debug_text(defs[k].subscript) +
                               " with conflicting definion!\n    old: " + found->provenance->debug_text() +
                               "\n    new: " + defs[k].provenance.debug_text());
      ids.push_back(found->id);
    } else {
      // Entries are added only after this loop, so a subscript repeated within one call gets a
      // fresh id each time it appears.
      ids.push_back(counter++);
      new_defs.push_back(k);
    }
  }
  if (!new_defs.empty()) {
    // The range spans exactly the ids handed out in this call, from the old last_id_ up to the
    // counter.
    ConstraintSubscriptRange range{last_id_, counter, {}};
    if (range.end - range.start != new_defs.size())
      return namespace_error("Internal error: id_range and new_defs must have the same length! (id_range.len() == " +
                             std::to_string(range.end - range.start) +
                             ", new_defs.len() == " + std::to_string(new_defs.size()) + ")");
    std::size_t range_index = assignment.ranges.size();
    if (new_defs.size() == defs.size()) {
      // All new, the usual case: the defs become the range as they are.
      range.subs_defs = std::move(defs);
      defs.clear();
    } else {
      // Only the new defs are moved out; the reused ones stay in `defs` at their original
      // positions.
      range.subs_defs.reserve(new_defs.size());
      for (std::size_t offset = 0; offset < new_defs.size(); ++offset)
        range.subs_defs.push_back(std::move(defs[new_defs[offset]]));
    }
    assignment.ranges.push_back(std::move(range));
    // A subscript brought twice keeps the later entry.
    assignment.reserve(new_defs.size());
    for (std::size_t offset = 0; offset < new_defs.size(); ++offset) {
      if (offset + kAhead < new_defs.size()) assignment.prefetch_head(hashes[new_defs[offset + kAhead]]);
      // The subscript is read from its new home in the range, and the hash is the one computed for
      // its original position.
      assignment.enter(assignment.ranges.back().subs_defs[offset].subscript, hashes[new_defs[offset]], range_index,
                       offset);
    }
  }
  last_id_ = counter;
  if (subscripts != nullptr) {
    // The subs_defs buffers stay put when `ranges` grows, so these hold.
    subscripts->clear();
    subscripts->reserve(ids.size());
    std::size_t next_new = 0;
    // new_defs is ascending, so one pass pairs each position with either the next entered def or
    // the caller's own def.
    const ConstraintDef* entered = new_defs.empty() ? nullptr : assignment.ranges.back().subs_defs.data();
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (next_new < new_defs.size() && new_defs[next_new] == k) {
        subscripts->push_back(&entered[next_new++].subscript);
      } else {
        // A reused def points into the caller's `defs`. When every def was new, `defs` was
        // cleared, but this branch is never taken.
        subscripts->push_back(&defs[k].subscript);
      }
    }
  }
  return ids;
}

// Returns pointers into the namespace's storage; each id is the range's start plus the position in
// that range.
Result<std::vector<RegisteredConstraint>> ConstraintNamespace::name_to_ids(const std::string& name) const {
  auto found = table_.find(name);
  if (found == table_.end()) return namespace_error("Unknown constraint name '" + name + "'");
  std::vector<RegisteredConstraint> out;
  for (const ConstraintSubscriptRange& range : found->second.ranges) {
    for (std::size_t k = 0; k < range.subs_defs.size(); ++k)
      out.push_back({&range.subs_defs[k].subscript, range.start + k, &range.subs_defs[k].provenance});
  }
  return out;
}

// Prints each name's ranges as start..end followed by subscript => provenance pairs.
std::string ConstraintNamespace::debug_text() const {
  std::string out = "ConstraintNamespace { last_id: " + std::to_string(last_id_) + ", table: {";
  bool first = true;
  for (const auto& [name, assignment] : table_) {
    out += first ? "" : ", ";
    first = false;
    out += "\"" + name + "\": [";
    for (std::size_t r = 0; r < assignment.ranges.size(); ++r) {
      const ConstraintSubscriptRange& range = assignment.ranges[r];
      out += r ? ", " : "";
      out += std::to_string(range.start) + ".." + std::to_string(range.end) + ": [";
      for (std::size_t k = 0; k < range.subs_defs.size(); ++k) {
        out += k ? ", " : "";
        out += subscript_debug_text(range.subs_defs[k].subscript) + " => " +
               range.subs_defs[k].provenance.debug_text();
      }
      out += ']';
    }
    out += ']';
  }
  return out + "} }";
}

}  // namespace tw
