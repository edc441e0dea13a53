#include "constraint_hints/rewrite/one_hot/one_hot.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "constraint_hints/rewrite/analysis/from_detector_term.hpp"
#include "constraint_hints/rewrite/ast/into_detector_term.hpp"
#include "constraint_hints/rewrite/rules/rules.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"

namespace tw {

namespace {

using ast::DetectorEGraph;
using ast::DetectorTerm;
using ast::Id;
using ast::TermKind;
using egraph::Subst;
using egraph::Var;

constexpr std::string_view kOneHot =
    "(constraint [=] (sum ?index ?cond (subscript (dv ?operand ?shape Binary ?lb ?ub) 0 ?subs)) 1)";

// The one-hot form with its variables. A sum over an index of a scalar
// binary variable equal to 1 would be a second form, but no family can
// describe it (it has an index and no subscripts), so it is not searched.
struct OneHotForm {
  egraph::Pattern<DetectorTerm> pattern;
  Var index, cond, operand, shape, lb, ub, subs;
};

Var var_of(const egraph::VarTable& vars, std::string_view name) {
  auto v = vars.find(name);
  if (!v.ok()) {
    std::fprintf(stderr, "tarnwick: the one-hot form has no variable %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return *v;
}

const OneHotForm& one_hot_form() {
  static const OneHotForm* form = [] {
    egraph::VarTable vars;
    auto pattern = egraph::Pattern<DetectorTerm>::parse(kOneHot, vars);
    if (!pattern.ok()) {
      std::fprintf(stderr, "tarnwick: the one-hot form does not parse: %s\n", pattern.error().message.c_str());
      std::abort();
    }
    return new OneHotForm{std::move(pattern).value(), var_of(vars, "?index"), var_of(vars, "?cond"),
                          var_of(vars, "?operand"),   var_of(vars, "?shape"), var_of(vars, "?lb"),
                          var_of(vars, "?ub"),        var_of(vars, "?subs")};
  }();
  return *form;
}

bool holds_string_literal(const DetectorEGraph& graph, Id id) {
  for (const DetectorTerm& n : graph[id].nodes)
    if (n.kind() == TermKind::StringLit) return true;
  return false;
}

// The family a match describes, if every part of it reads back.
std::optional<SubscriptedVars> read_match(const DetectorEGraph& graph, const OneHotForm& form, const Subst& s) {
  ast::TermReader read(graph);
  std::optional<std::string> name = read.text(s[form.operand]);
  if (!name) return std::nullopt;
  std::vector<Expression> shape = read.expressions(s[form.shape]).value_or(std::vector<Expression>{});
  std::optional<Expression> lower = read.bound(s[form.lb]);
  std::optional<Expression> upper = read.bound(s[form.ub]);
  if (!lower || !upper) return std::nullopt;
  Expression variable(DecisionVar::make(DecisionVarKind::Binary, std::move(*name), std::move(shape),
                                        std::move(*lower), std::move(*upper)));
  std::optional<std::optional<ConditionalExpr>> condition = read.optional_condition(s[form.cond]);
  if (!condition) return std::nullopt;
  std::optional<std::vector<Expression>> indices = read.elements(s[form.index]);
  if (!indices) return std::nullopt;
  Result<SubscriptList> subscripts =
      check_subscripts(read.expressions(s[form.subs]).value_or(std::vector<Expression>{}));
  if (!subscripts.ok()) return std::nullopt;
  return SubscriptedVars{std::move(variable), std::move(subscripts).value(), std::move(*indices),
                         std::move(*condition)};
}

}  // namespace

std::optional<OneHotParams> detect_one_hot(const PyConstraint& constraint) {
  ast::DetectorRunner runner;
  runner.with_time_limit(std::chrono::duration<double>(1.0));
  runner.with_expr(ast::into_detector_term(constraint));
  runner.run(ast::detector_rules());

  // Whether the run saturated or hit a limit, the graph is searched as it
  // stands. Classes in the engine's order, matches in its order within one.
  const DetectorEGraph& graph = runner.egraph;
  const OneHotForm& form = one_hot_form();
  std::vector<Subst> matches;
  for (Id id : graph.class_ids()) {
    matches.clear();
    form.pattern.search_eclass(graph, id, matches);
    for (const Subst& s : matches) {
      if (!holds_string_literal(graph, s[form.operand])) continue;
      if (std::optional<SubscriptedVars> family = read_match(graph, form, s)) {
        OneHotParams found{constraint.name(), {}, constraint.forall()};
        found.vars.emplace_back(std::move(*family));
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tw
