#pragma once
// Name checks: two different model objects never share a name. Adding
// expressions to a problem first collects the placeholders and decision
// variables already there under each name, then checks the new expressions
// against them and against themselves.
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/error.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

// Name to the first placeholder or decision variable (or element) met under
// it, as a handle to the node; the name is the node's own.
//
// A constraint or term holds a handful of names, and a map is made for each
// one added to a problem, so the operands sit in one vector in the order met
// and a name is found by a scan, without a block per entry. Past kScanned
// entries, an index on the names takes over; its keys view the names inside
// the held nodes, which the handles keep in place.
class NameMap {
 public:
  // The operand under `name`; null when there is none.
  const Expression* find(const std::string& name) const;
  bool contains(const std::string& name) const { return find(name) != nullptr; }
  // Adds `operand` (a placeholder, element or decision variable) unless its
  // name is there: the operand then held under the name (valid until the
  // next addition), and whether it was added.
  std::pair<const Expression*, bool> try_emplace(const TreeRef& operand);

  std::size_t size() const noexcept { return operands_.size(); }
  bool empty() const noexcept { return operands_.empty(); }

  // Iteration yields (name, operand) pairs in the order met.
  class Iterator {
   public:
    explicit Iterator(const Expression* at) noexcept : at_(at) {}
    std::pair<const std::string&, const Expression&> operator*() const;
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const Expression* at_;
  };
  Iterator begin() const noexcept { return Iterator(operands_.data()); }
  Iterator end() const noexcept { return Iterator(operands_.data() + operands_.size()); }

 private:
  static constexpr std::size_t kScanned = 16;
  std::vector<Expression> operands_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The placeholders and decision variables of `expressions`, visited in
// order; the first object met under a name is kept, whatever its kind.
NameMap collect_named_operands(const std::vector<const Expression*>& expressions);

// Where a check finds the operand met before the checked expressions under
// a name (null when there is none), asked once per name, when the name is
// first met.
class KnownNames {
 public:
  virtual const Expression* find(const std::string& name) const = 0;

 protected:
  ~KnownNames() = default;
};

class CheckDuplicates {
 public:
  explicit CheckDuplicates(NameMap names) : names_(std::move(names)) {}
  // Names met before are asked of `known` (which must outlive the check),
  // and the first operand of each name in the checked expressions is kept,
  // as collect_named_operands would give it: one walk does both.
  explicit CheckDuplicates(const KnownNames& known) : known_(&known) {}

  // Checks every placeholder, decision variable and element of `expression`
  // against what has been met so far, and records the new ones.
  void check(const Expression& expression);
  // Fails naming every name found duplicated so far.
  Status ensure() const;
  // With KnownNames: the first operand under each name of the expressions
  // checked, once they all passed.
  NameMap take_own() { return std::move(own_); }

  // Walk callbacks.
  Step enter(const TreeRef& t);
  void leave(const TreeRef& t);

 private:
  void duplicated(const std::string& name);

  NameMap names_;
  const KnownNames* known_ = nullptr;
  NameMap own_;
  // Elements are compared only with elements: an element may share its name
  // with a placeholder or a decision variable.
  NameMap elements_;
  std::vector<std::string> duplicates_;
  std::unordered_set<std::string> reported_;
  SeenNodes entered_;
};

// The two sides of a constraint, the left one checked first; when it fails,
// the right one is not visited.
Status check_constraint_sides(CheckDuplicates& check, const Expression& left, const Expression& right);

// One new expression checked against `names`.
Status check_duplicates(NameMap names, const Expression& expression);
// The two sides of a constraint, the left one checked first; when it fails,
// the right one is not visited.
Status check_duplicates_constraint(NameMap names, const Expression& left, const Expression& right);

}  // namespace tw
