#pragma once
// Name checks: two different model objects never share a name. Adding
// expressions to a problem first collects the placeholders and decision
// variables already there under each name, then checks the new expressions
// against them and against themselves.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/error.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

// Name to the first placeholder or decision variable met under it (a handle
// to the node).
using NameMap = std::unordered_map<std::string, Expression>;

// The placeholders and decision variables of `expressions`, visited in
// order; the first object met under a name is kept, whatever its kind.
NameMap collect_named_operands(const std::vector<const Expression*>& expressions);

class CheckDuplicates {
 public:
  explicit CheckDuplicates(NameMap names) : names_(std::move(names)) {}

  // Checks every placeholder, decision variable and element of `expression`
  // against what has been met so far, and records the new ones.
  void check(const Expression& expression);
  // Fails naming every name found duplicated so far.
  Status ensure() const;

  // Walk callbacks.
  Step enter(const TreeRef& t);
  void leave(const TreeRef& t);

 private:
  void duplicated(const std::string& name);

  NameMap names_;
  // Elements are compared only with elements: an element may share its name
  // with a placeholder or a decision variable.
  std::unordered_map<std::string, Expression> elements_;
  std::vector<std::string> duplicates_;
  std::unordered_set<std::string> reported_;
  SeenNodes entered_;
};

// One new expression checked against `names`.
Status check_duplicates(NameMap names, const Expression& expression);
// The two sides of a constraint, the left one checked first; when it fails,
// the right one is not visited.
Status check_duplicates_constraint(NameMap names, const Expression& left, const Expression& right);

}  // namespace tw
