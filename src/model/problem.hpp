#pragma once
// A problem: a name, a sense, an objective, and named constraints and
// custom penalty terms in maps ordered by the bytes of their names.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "error/error.hpp"
#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/named_operand_index.hpp"
#include "model/sense.hpp"

namespace tw {

// Names in the order of their bytes as unsigned characters, as std::string
// compares them: "B" < "a", "c10" < "c2". Compared in line: adding to a map
// of 10^5 names compares some seventeen of them, and names mostly differ
// within their first few bytes, where a call to memcmp costs more than the
// comparison.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
using ConstraintMap = std::map<std::string, PyConstraint, NameLess>;
using CustomPenaltyTermMap = std::map<std::string, PyCustomPenaltyTerm, NameLess>;

// The entry a map took last. Names mostly come in order (c1, c2, ...), so
// a new one mostly goes right after it: two comparisons find its place
// instead of a walk down the tree. A copy starts without one, since the
// iterator leads into its own map; a moved map keeps its nodes, so the
// iterator moves with it. Entries are replaced in place, never erased.
template <class Map>
class LastEntry {
 public:
  LastEntry() = default;
  LastEntry(const LastEntry&) noexcept {}
  LastEntry(LastEntry&& other) noexcept : at(std::exchange(other.at, std::nullopt)) {}
  LastEntry& operator=(const LastEntry& other) noexcept {
    if (this != &other) at.reset();
    return *this;
  }
  LastEntry& operator=(LastEntry&& other) noexcept {
    if (this != &other) at = std::exchange(other.at, std::nullopt);
    return *this;
  }
  ~LastEntry() = default;

  std::optional<typename Map::iterator> at;
};

class PyProblem {
 public:
  // An empty problem: the objective is the integer 0.
  PyProblem(std::string name, ProblemSense sense);
  // A problem assembled whole (rebuilt or read): no name check runs. Each
  // map's keys must be the names of their entries.
  PyProblem(std::string name, ProblemSense sense, Expression objective, ConstraintMap constraints,
            CustomPenaltyTermMap custom_penalty_terms);

  const std::string& name() const noexcept { return name_; }
  ProblemSense sense() const noexcept { return sense_; }
  void set_sense(ProblemSense sense) noexcept { sense_ = sense; }
  const Expression& objective() const noexcept { return objective_; }
  const ConstraintMap& constraints() const noexcept { return constraints_; }
  const CustomPenaltyTermMap& custom_penalty_terms() const noexcept { return custom_penalty_terms_; }

  // The three additions of `problem += item`. Each first checks that the
  // item's placeholder and decision-variable names agree with the operands
  // the rest of the problem holds under them (a constraint or penalty term
  // it replaces excluded); on failure the problem is unchanged.
  // The objective becomes the sum of the old objective and `expression`.
  Status add_expression(Expression expression);
  // Stored under its name, replacing a constraint of that name.
  Status add_constraint(PyConstraint constraint);
  // Stored under its name, replacing a term of that name.
  Status add_custom_penalty_term(PyCustomPenaltyTerm term);

  // The problem as one LaTeX array framed by "$$".
  std::string latex() const;

  // Structural equality of the five fields.
  friend bool operator==(const PyProblem& a, const PyProblem& b);

 private:
  // The index of the problem as it stands, made afresh.
  void rebuild_index();

  std::string name_;
  ProblemSense sense_;
  Expression objective_;
  ConstraintMap constraints_;
  CustomPenaltyTermMap custom_penalty_terms_;
  NamedOperandIndex index_;
  LastEntry<ConstraintMap> last_constraint_;
  LastEntry<CustomPenaltyTermMap> last_term_;
};

// Every placeholder the problem uses, by name, the one met last kept: the
// walk of the problem (objective, constraints with their forall lists,
// penalty terms with theirs) that also enters the shapes of placeholders.
std::map<std::string, Expression> used_placeholders(const PyProblem& problem);

}  // namespace tw
