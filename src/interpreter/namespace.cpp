/*
 * Maps decision-variable names to blocks of consecutive ids and back. register_name sizes each new
 * block as the product of its shape, refusing any block that overflows the id space, and appends
 * it at last_id_. IdRange converts between row-major subscripts and ids inside one block. Name
 * lookups go through the hash map directly, while get_by_id scans every block. as_qeld builds the
 * output record, taking bounds from bounds_ or a default chosen by kind, and list builds one
 * record for every id handed out so far.
 */
#include "interpreter/namespace.hpp"

#include <limits>
#include <new>

#include "interpreter/instance_data.hpp"
#include "util/float_text.hpp"
#include "util/interrupt.hpp"
#include "util/memory_limit.hpp"

namespace tw {

namespace {

Error namespace_error(std::string message) { return Error::of(ErrorClass::InterpreterError, std::move(message)); }

}  // namespace

Error subscript_out_of_range(const std::string& name, std::span<const std::uint64_t> subscripts,
                             std::span<const std::uint64_t> shape) {
  return namespace_error("Subscript for decision variable '" + name + "' out of range: Subscript(" +
                         index_text(subscripts) + ") not in Shape(" + index_text(shape) + ")");
}

// Example: start 10, shape {2, 3}, id 14 gives offset 4; k = 1 yields 4 % 3 = 1 and offset 1, then
// k = 0 yields 1 % 2 = 1, so the subscripts are (1, 1).
std::optional<std::vector<std::uint64_t>> IdRange::as_subscript(std::uint64_t id) const {
  if (id < start || id >= end) return std::nullopt;
  std::vector<std::uint64_t> out(shape.size());
  std::uint64_t offset = id - start;
  // Inside a non-empty block every axis length is at least one.
  for (std::size_t k = shape.size(); k-- > 0;) {
    out[k] = offset % shape[k];
    offset /= shape[k];
  }
  return out;
}

std::optional<std::uint64_t> IdRange::id_at(std::span<const std::uint64_t> subscripts) const noexcept {
  if (subscripts.size() != shape.size()) return std::nullopt;
  std::uint64_t offset = 0;
  // The inverse of as_subscript: with shape {2, 3}, subscripts (1, 1) give offset 1, then 1 * 3 +
  // 1 = 4, which is start + 4.
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (subscripts[k] >= shape[k]) return std::nullopt;
    // Cannot overflow: the block's size fits in 64 bits.
    offset = offset * shape[k] + subscripts[k];
  }
  return start + offset;
}

Status Namespace::register_name(const std::string& name, std::vector<std::uint64_t> shape, DecisionVarKind kind) {
  if (id_ranges_.contains(name)) return namespace_error("Decision variable '" + name + "' is already registered");
  std::uint64_t size = 1;
  bool fits = true;
  // Once one multiplication overflows, `fits` stays false and the short-circuit stops any further
  // multiplication.
  for (std::uint64_t d : shape) fits = fits && !__builtin_mul_overflow(size, d, &size);
  // An empty axis makes an empty block whatever the other lengths.
  for (std::uint64_t d : shape) {
    // A zero length clears an earlier overflow. For example, shape {2**40, 2**40, 0} overflows
    // while multiplying, yet it still registers as an empty block.
    if (d == 0) {
      size = 0;
      fits = true;
    }
  }
  std::uint64_t end = 0;
  // An empty block gets start == end at last_id_, so it takes no ids, but its name is still
  // reserved.
  if (!fits || __builtin_add_overflow(last_id_, size, &end))
    return namespace_error("Decision variable '" + name + "' of shape " + index_text(shape) +
                           " needs more ids than the 64-bit id space has left after " + std::to_string(last_id_));
  // The duplicate check above guarantees that emplace inserts here.
  id_ranges_.emplace(name, IdRange{last_id_, end, kind, std::move(shape)});
  last_id_ = end;
  return ok_status();
}

Result<const IdRange*> Namespace::get(const std::string& name) const {
  auto found = id_ranges_.find(name);
  if (found == id_ranges_.end()) return namespace_error("Unknown decision variable name '" + name + "'");
  // The pointer targets an unordered_map node, so it stays valid when later registrations rehash
  // the map.
  return &found->second;
}

Result<std::uint64_t> Namespace::name_to_id(const std::string& name, std::span<const std::uint64_t> subscripts) const {
  const IdRange* range = TW_TRY(get(name));
  // A wrong subscript count and an out-of-range entry both end in the same out-of-range error.
  if (std::optional<std::uint64_t> id = range->id_at(subscripts)) return *id;
  return subscript_out_of_range(name, subscripts, range->shape);
}

qeld::v1::DecisionVariable Namespace::as_qeld(std::uint64_t id, const std::string& name, DecisionVarKind kind,
                                              std::span<const std::uint64_t> subscripts) const {
  qeld::v1::DecisionVariable out;
  out.id = id;
  out.name = name;
  // The qeld kind is taken as the DecisionVarKind value plus one.
  out.kind = static_cast<qeld::v1::Kind>(static_cast<int>(kind) + 1);
  out.subscripts.assign(subscripts.begin(), subscripts.end());
  // Bounds set through set_bounds win. Otherwise a Binary variable gets [0, 1] and any other kind
  // is unbounded.
  if (const std::pair<double, double>* found = bounds_.find(id)) {
    out.bound = qeld::v1::Bound{found->first, found->second};
  } else if (kind == DecisionVarKind::Binary) {
    out.bound = qeld::v1::Bound{0.0, 1.0};
  } else {
    const double inf = std::numeric_limits<double>::infinity();
    out.bound = qeld::v1::Bound{-inf, inf};
  }
  return out;
}

Result<qeld::v1::DecisionVariable> Namespace::get_by_id(std::uint64_t id) const {
  // This is a linear scan over all names. Empty blocks never match, because their start equals
  // their end.
  for (const auto& [name, range] : id_ranges_) {
    if (std::optional<std::vector<std::uint64_t>> subscripts = range.as_subscript(id))
      return as_qeld(id, name, range.kind, *subscripts);
  }
  return namespace_error("Unknown decision variable ID " + std::to_string(id));
}

Result<qeld::v1::DecisionVariable> Namespace::get_by_name(const std::string& name,
                                                          std::span<const std::uint64_t> subscripts) const {
  std::uint64_t id = TW_TRY(name_to_id(name, subscripts));
  // at() finds the name here, because name_to_id has just succeeded for it.
  return as_qeld(id, name, id_ranges_.at(name).kind, subscripts);
}

std::vector<qeld::v1::DecisionVariable> Namespace::list() const {
  std::vector<qeld::v1::DecisionVariable> out;
  // A block that fits the id space may still not fit memory: refused
  // before anything is allocated.
  require_fits_in_memory(last_id_, sizeof(qeld::v1::DecisionVariable), [&] {
    return "Cannot allocate memory for the " + std::to_string(last_id_) + " decision variables of the instance";
  });
  // Blocks are laid out back to back from id 0, so exactly last_id_ records follow.
  out.reserve(last_id_);
  // Millions of variables take seconds: Ctrl-C may stop the listing.
  InterruptPoll poll;
  for (const auto& [name, range] : id_ranges_) {
    for (std::uint64_t id = range.start; id < range.end; ++id) {
      poll.tick();
      // The id lies in [start, end), so as_subscript is never empty here. Blocks come in the map's
      // unspecified iteration order.
      out.push_back(as_qeld(id, name, range.kind, *range.as_subscript(id)));
    }
  }
  return out;
}

std::string Namespace::debug_text() const {
  std::string out = "Namespace { last_id: " + std::to_string(last_id_) + ", id_ranges: {";
  bool first = true;
  for (const auto& [name, range] : id_ranges_) {
    out += first ? "" : ", ";
    first = false;
    out += "\"" + name + "\": IdRange { range: " + std::to_string(range.start) + ".." + std::to_string(range.end) +
           ", kind: " + kind_word(range.kind) + ", shape: " + index_text(range.shape) + " }";
  }
  out += "}, bounds: {";
  first = true;
  // Bounds appear in whatever order IdMap::for_each visits them.
  bounds_.for_each([&](std::uint64_t id, const std::pair<double, double>& bound) {
    out += first ? "" : ", ";
    first = false;
    out += std::to_string(id) + ": (" + sample_float_text(bound.first) + ", " + sample_float_text(bound.second) + ")";
  });
  out += "} }";
  return out;
}

}  // namespace tw
