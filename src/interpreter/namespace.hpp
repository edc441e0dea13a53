#pragma once
// The decision-variable namespace: every variable (known by its name) owns
// one block of consecutive ids, one per element of its shape in row-major
// order, handed out in the order the evaluator first meets the variables.
// Blocks never move, so ids stay valid for the life of the interpreter.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "qeld/v1/messages.hpp"
#include "util/id_map.hpp"

namespace tw {

struct IdRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  DecisionVarKind kind = DecisionVarKind::Binary;
  std::vector<std::uint64_t> shape;

  // The row-major subscripts of `id`; empty when it lies outside the block.
  std::optional<std::vector<std::uint64_t>> as_subscript(std::uint64_t id) const;
  // The id at `subscripts`; empty when their count or an entry is out of
  // range.
  std::optional<std::uint64_t> id_at(std::span<const std::uint64_t> subscripts) const noexcept;
};

class Namespace {
 public:
  // A new name gets the block [last_id, last_id + product of shape). A
  // block beyond the 64-bit id space is refused rather than wrapped onto
  // the ids of other variables.
  Status register_name(const std::string& name, std::vector<std::uint64_t> shape, DecisionVarKind kind);
  Result<const IdRange*> get(const std::string& name) const;
  Result<std::uint64_t> name_to_id(const std::string& name, std::span<const std::uint64_t> subscripts) const;

  qeld::v1::DecisionVariable as_qeld(std::uint64_t id, const std::string& name, DecisionVarKind kind,
                                     std::span<const std::uint64_t> subscripts) const;
  Result<qeld::v1::DecisionVariable> get_by_id(std::uint64_t id) const;
  Result<qeld::v1::DecisionVariable> get_by_name(const std::string& name,
                                                 std::span<const std::uint64_t> subscripts) const;
  // Every id of every block, variable by variable, ids ascending within one.
  std::vector<qeld::v1::DecisionVariable> list() const;

  std::uint64_t last_id() const noexcept { return last_id_; }
  // The evaluated bounds of a non-binary variable's element, replacing
  // earlier ones.
  void set_bounds(std::uint64_t id, double lower, double upper) { bounds_[id] = {lower, upper}; }

  // "Namespace { last_id: 3, id_ranges: {...}, bounds: {...} }"
  std::string debug_text() const;

 private:
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::string, IdRange> id_ranges_;
  IdMap<std::pair<double, double>> bounds_;
};

// The out-of-range error of a subscript list of a variable of `shape`.
Error subscript_out_of_range(const std::string& name, std::span<const std::uint64_t> subscripts,
                             std::span<const std::uint64_t> shape);

}  // namespace tw
