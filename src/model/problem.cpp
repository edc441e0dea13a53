/*
 * Keeps the problem's three additions in step with its NamedOperandIndex: each addition checks the
 * item's names against the index, stores the item, then records the item's operands, rebuilding
 * the whole index when add reports operands that answer the check differently. For a new
 * constraint or penalty term, add_named first tries add_known, which only counts the part.
 * Otherwise it builds a Known view leaving out any part being replaced. After the check it removes
 * the replaced part's operands and adds the new ones. latex and used_placeholders only read the
 * problem.
 */
#include "model/problem.hpp"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/visit/extract_decision_var.hpp"
#include "model/visit/model_walk.hpp"
#include "model/visit/visitor.hpp"
#include "print/dvar_latex.hpp"
#include "print/printer.hpp"
#include "print/util.hpp"

namespace tw {

namespace {

using Part = NamedOperandIndex::Part;
using Section = NamedOperandIndex::Section;

// The expressions a constraint or penalty term holds, checked in this order.
struct Sides {
  // Constraints fill both slots; a penalty term fills the first and leaves the second null, so
  // count is 2 or 1.
  std::array<const Expression*, 2> at;
  std::size_t count;
  // A view over the filled slots, for add_known, which takes a span and needs no allocation.
  std::span<const Expression* const> span() const noexcept { return {at.data(), count}; }
  std::vector<const Expression*> vector() const { return {at.begin(), at.begin() + count}; }
};
Sides sides(const PyConstraint& c) { return {{&c.left(), &c.right()}, 2}; }
Sides sides(const PyCustomPenaltyTerm& t) { return {{&t.expression(), nullptr}, 1}; }

// The objective, both sides of each constraint and each penalty term's
// expression, in the problem's order.
std::vector<const Expression*> expressions_of(const PyProblem& problem) {
  std::vector<const Expression*> out{&problem.objective()};
  for (const auto& entry : problem.constraints()) {
    out.push_back(&entry.second.left());
    out.push_back(&entry.second.right());
  }
  for (const auto& entry : problem.custom_penalty_terms()) out.push_back(&entry.second.expression());
  return out;
}

// Stores `item` in `map` under its name once its names agree with the rest
// of the problem, keeping the index in step; false in `indexed` when the
// index must be rebuilt.
template <class Map, class Check>
Status add_named(NamedOperandIndex& index, Map& map, LastEntry<Map>& last, Section section,
                 typename Map::mapped_type item, Check check, bool& indexed) {
  // Where the item goes: also the hint that makes a new entry's insertion
  // cost nothing more.
  const std::string& name = item.name();
  auto at = map.end();
  bool after_last = false;
  // With the last entry c1 and a new name c2, the next entry is end, so c2 goes at end with two
  // comparisons. If the next entry equals the name, after_last stays false and lower_bound finds
  // it for replacing.
  if (last.at && map.key_comp()((*last.at)->first, name)) {
    at = std::next(*last.at);
    after_last = at == map.end() || map.key_comp()(name, at->first);
  }
  if (!after_last) at = map.lower_bound(name);
  const bool replacing = at != map.end() && at->first == name;
  std::optional<Expression> unmet;
  // Only a new name may take the short path: a replacement must leave the old part's operands out
  // of the check. On failure add_known leaves the index unchanged and sets unmet.
  if (!replacing && index.add_known(sides(item).span(), unmet)) {
    std::string key = name;
    last.at = map.emplace_hint(at, std::move(key), std::move(item));
    return ok_status();
  }
  const Part part{section, item.name()};
  // The old item's own operands, so that Known does not count its part and remove forgets exactly
  // what was added for it.
  const NameMap replaced = replacing ? collect_named_operands(sides(at->second).vector()) : NameMap{};
  const NamedOperandIndex::Known known(index, &part, &replaced);
  CheckDuplicates checker(known);
  // A failed check returns before the map or the index changes.
  if (Status s = check(checker, item); !s.ok()) return s;
  // The check collected the item's operands on its way.
  const NameMap operands = checker.take_own();
  if (replacing) {
    // Removed before add because both use the same Part. An ordered entry would otherwise keep the
    // old operand, since try_emplace does not overwrite. Removal also forgets every remembered
    // node.
    index.remove(part, replaced);
    at->second = std::move(item);
    last.at = at;
  } else {
    std::string key = item.name();
    last.at = map.emplace_hint(at, std::move(key), std::move(item));
  }
  indexed = index.add(part, operands);
  // unmet is the node add_known stopped at. Once remembered, a later item over that same node is
  // only counted; remembering is skipped when the index is about to be rebuilt.
  if (indexed && unmet) index.remember(*unmet);
  return ok_status();
}

}  // namespace

PyProblem::PyProblem(std::string name, ProblemSense sense)
    : name_(std::move(name)), sense_(sense), objective_(Expression::integer(0)) {}

PyProblem::PyProblem(std::string name, ProblemSense sense, Expression objective, ConstraintMap constraints,
                     CustomPenaltyTermMap custom_penalty_terms)
    : name_(std::move(name)),
      sense_(sense),
      objective_(std::move(objective)),
      constraints_(std::move(constraints)),
      custom_penalty_terms_(std::move(custom_penalty_terms)) {
  // No name check runs here, so the index is built whole from every part.
  rebuild_index();
}

void PyProblem::rebuild_index() {
  std::vector<std::pair<Part, NameMap>> parts;
  // Parts go in the walk's order (objective, constraints, penalty terms, each map by name), which
  // of_parts relies on to know which operand is met first.
  parts.emplace_back(Part{Section::Objective, {}}, collect_named_operands({&objective_}));
  for (const auto& [key, c] : constraints_)
    parts.emplace_back(Part{Section::Constraint, key}, collect_named_operands(sides(c).vector()));
  for (const auto& [key, t] : custom_penalty_terms_)
    parts.emplace_back(Part{Section::PenaltyTerm, key}, collect_named_operands(sides(t).vector()));
  index_ = NamedOperandIndex::of_parts(parts);
}

Status PyProblem::add_expression(Expression expression) {
  // Nothing is left out: the new expression joins the objective rather than replacing a part.
  const NamedOperandIndex::Known known(index_, nullptr, nullptr);
  CheckDuplicates checker(known);
  checker.check(expression);
  if (Status s = checker.ensure(); !s.ok()) return s;
  const NameMap operands = checker.take_own();
  objective_ = add(std::move(objective_), std::move(expression));
  // add keeps the objective's earlier operand under a name it already holds. False means the index
  // no longer fits, so it is built again over the grown objective.
  if (!index_.add(Part{Section::Objective, {}}, operands)) rebuild_index();
  return ok_status();
}

Status PyProblem::add_constraint(PyConstraint constraint) {
  bool indexed = true;
  Status s = add_named(
      index_, constraints_, last_constraint_, Section::Constraint, std::move(constraint),
      [](CheckDuplicates& checker, const PyConstraint& c) { return check_constraint_sides(checker, c.left(), c.right()); },
      indexed);
  // Rebuilt after the item is stored, so the new index includes it.
  if (!indexed) rebuild_index();
  return s;
}

Status PyProblem::add_custom_penalty_term(PyCustomPenaltyTerm term) {
  bool indexed = true;
  Status s = add_named(
      index_, custom_penalty_terms_, last_term_, Section::PenaltyTerm, std::move(term),
      [](CheckDuplicates& checker, const PyCustomPenaltyTerm& t) {
        checker.check(t.expression());
        return checker.ensure();
      },
      indexed);
  if (!indexed) rebuild_index();
  return s;
}

std::string PyProblem::latex() const {
  std::string out = "$$\\begin{array}{cccc}";
  out += "\\text{Problem:} & \\text{" + escape_latex_special_character(name_) + "} & & \\\\";
  out += "& & ";
  out += sense_ == ProblemSense::Minimize ? "\\min" : "\\max";
  out += " \\quad \\displaystyle ";
  // The Expression entry writes a top node's user LaTeX in place of it.
  out += render_expression(objective_, PrintMode::Latex);
  out += " & \\\\";
  if (!constraints_.empty()) {
    out += "\\text{{s.t.}} & & & \\\\";
    for (const auto& entry : constraints_) out += entry.second.latex_string();
  }
  if (!custom_penalty_terms_.empty()) {
    out += "\\text{{penalty terms}} & & & \\\\";
    for (const auto& entry : custom_penalty_terms_) out += entry.second.latex_string();
  }
  // Decision variables from every expression in the problem's order, one row each under a single
  // "where" header written before the first row.
  DecisionVars vars = extract_decision_vars(expressions_of(*this));
  bool header = false;
  for (const auto& kind : vars.by_kind) {
    for (const auto& entry : kind) {
      if (!header) out += "\\text{{where}} & & & \\\\";
      header = true;
      out += dvar_row_latex(entry.second);
    }
  }
  return out + "\\end{array}$$";
}

bool operator==(const PyProblem& a, const PyProblem& b) {
  return a.name_ == b.name_ && a.sense_ == b.sense_ && a.objective_ == b.objective_ &&
         a.constraints_ == b.constraints_ && a.custom_penalty_terms_ == b.custom_penalty_terms_;
}

std::map<std::string, Expression> used_placeholders(const PyProblem& problem) {
  std::map<std::string, Expression> found;
  // A walk in the problem's order that also enters each placeholder's
  // given shape sizes, after the placeholder. An explicit stack: shapes and
  // trees nest without bound.
  std::vector<const TreeRef*> stack;
  std::vector<const TreeRef*> children;
  auto walk = [&](const TreeRef& root) {
    stack.push_back(&root);
    while (!stack.empty()) {
      const TreeRef* t = stack.back();
      stack.pop_back();
      // Numbers have no children to enter.
      if (t->is_number()) continue;
      children.clear();
      if (t->code() == NodeCode::Placeholder) {
        const auto& p = t->as<Placeholder>();
        // A later placeholder of the same name overwrites an earlier one, so the one met last is
        // kept.
        found.insert_or_assign(p.name(), expression_of(*t));
        if (p.shape())
          for (const std::optional<Expression>& size : *p.shape())
            if (size) children.push_back(&*size);
      } else {
        t->node().structural_children(children);
      }
      // Children are pushed in reverse, so they are popped, and met, in their own order.
      for (std::size_t k = children.size(); k-- > 0;) stack.push_back(children[k]);
    }
  };
  for (const TreeRef* root : roots_of(problem)) walk(*root);
  return found;
}

}  // namespace tw
