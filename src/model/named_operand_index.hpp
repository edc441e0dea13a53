#pragma once
// The operands a problem holds under each placeholder or decision-variable
// name, kept up to date as the problem grows so that adding an item checks
// its names without walking the whole problem again.
//
// What the check of a new item needs from a name is the operand that
// collecting over the problem (the part the item replaces left out) would
// meet first: the first part holding the name, parts ordered as the
// problem's walk meets them (objective, constraints, penalty terms, each
// map by name). The check only asks of that operand whether it is a
// placeholder of a given dimension or a decision variable equal to another,
// so while every part's operand answers alike, any of them stands for the
// first and a count of the parts is enough: adding a part is a hash look-up
// per name, not a walk down an ordered tree of 10^5 parts. Checked
// additions keep a name that way; only a problem assembled whole may hold
// operands that answer differently, and such a name keeps its parts in
// order.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/expression/visit/check_names.hpp"

namespace tw {

class NamedOperandIndex {
 public:
  enum class Section : std::uint8_t { Objective = 0, Constraint = 1, PenaltyTerm = 2 };
  struct Part {
    Section section;
    std::string name;  // empty for the objective
    friend auto operator<=>(const Part&, const Part&) = default;
  };

  // The index of a whole problem, given each part with the operands
  // collected from its expressions (collect_named_operands), in the order
  // of the problem's walk.
  static NamedOperandIndex of_parts(const std::vector<std::pair<Part, NameMap>>& parts);

  // Records the operands of a part (collect_named_operands). A name the
  // part already has keeps its operand: the objective grows by additions,
  // each of which was checked to agree with what the objective held.
  // False when an operand answers the check unlike those already held under
  // its name (never after a passed check): the index must then be rebuilt
  // with of_parts.
  [[nodiscard]] bool add(const Part& part, const NameMap& operands);
  // Forgets the part's operands, `operands` collected from its own
  // expressions.
  void remove(const Part& part, const NameMap& operands);

  // Adds a new part (one no part of the problem has the name of) whose
  // placeholders and decision variables are all nodes remembered under
  // their names, and which holds no element. Such a part passes the name
  // check: each of its operands answers it like the operand the problem
  // holds under that name; so it is only counted. Otherwise false, the
  // index unchanged, with the first operand not remembered in `unmet`. A
  // problem adds one constraint after another over the same few variable
  // and placeholder objects: this is the path of all but the first few, and
  // it costs no string hashing and no allocation.
  [[nodiscard]] bool add_known(std::span<const Expression* const> expressions, std::optional<Expression>& unmet);
  // Once the part of `operand` has been added the long way: remembers the
  // operand if it answers like the operand held under its name and some
  // other part holds that name too.
  void remember(const Expression& operand);

  // What checking new expressions against the problem finds under a name:
  // the operand of the first part holding it, the part `replaced` (if any,
  // its own operands `replaced_operands`) left out.
  class Known final : public KnownNames {
   public:
    Known(const NamedOperandIndex& index, const Part* replaced, const NameMap* replaced_operands)
        : index_(index), replaced_(replaced), replaced_operands_(replaced_operands) {}
    const Expression* find(const std::string& name) const override;

   private:
    const NamedOperandIndex& index_;
    const Part* replaced_;
    const NameMap* replaced_operands_;
  };

 private:
  struct Holders {
    // While `ordered` is empty: an operand every holding part's operand
    // answers the check like, and how many parts hold the name (the
    // objective once however often it grew).
    Expression operand = Expression::integer(0);
    std::size_t parts = 0;
    bool objective = false;
    // Otherwise every holding part's first operand, in the walk's order.
    std::optional<std::map<Part, Expression>> ordered;
    // The last add_known that met the name, so that it counts a part once.
    std::uint64_t mark = 0;
  };

  // Nodes met in checked parts, by address, each with the entry of its
  // name (unordered, holding at least one part) whose operand it answers
  // the check like. Nodes are immutable, so that stays true while the entry
  // lives: entries go only when a part is removed, which forgets them all.
  // The handle keeps the address from being reused. A copy of the index
  // starts with none: the pointers lead into the index they were made for.
  struct Remembered {
    Holders* holders;
    Expression node;
  };
  class RememberedNodes {
   public:
    RememberedNodes() = default;
    RememberedNodes(const RememberedNodes&) noexcept {}
    RememberedNodes(RememberedNodes&&) = default;
    RememberedNodes& operator=(const RememberedNodes& other) noexcept {
      if (this != &other) nodes.clear();
      return *this;
    }
    RememberedNodes& operator=(RememberedNodes&&) = default;
    ~RememberedNodes() = default;
    std::unordered_map<const Node*, Remembered> nodes;
  };
  // Enough for the distinct objects of any realistic model; past it a node
  // is checked the long way, as before.
  static constexpr std::size_t kRemembered = std::size_t{1} << 16;

  std::unordered_map<std::string, Holders> by_name_;
  RememberedNodes remembered_;
  std::uint64_t marks_ = 0;
  std::vector<Holders*> met_;
};

}  // namespace tw
