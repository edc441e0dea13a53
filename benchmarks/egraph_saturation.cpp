// Saturation runs of the hint detector's rewrite rules with the term
// analysis and the one-hot settings (30 iterations, 10,000 nodes, 1 s), on
// constraints built from the model: a one-hot sum and its variants, an
// explicit 40-term sum, and small constraints. Prints iterations, nodes,
// the stop reason and the time per run (median of several runs), and a
// digest of the run (every iteration's record, every class with its nodes
// and analysis record) so that a change to the engine can be checked not to
// change what a run builds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"
#include "constraint_hints/rewrite/rules/rules.hpp"
#include "model/constraint.hpp"
#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "util/hasher.hpp"

using namespace tw;

namespace {

template <class T>
T must(Result<T> r) {
  if (!r.ok()) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

Expression placeholder(const char* name) {
  return Expression(must(Placeholder::try_new(name, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                                              std::nullopt)));
}

PyConstraint constraint(ConstraintSense sense, Expression left, Expression right) {
  return must(PyConstraint::try_new("c", sense, std::move(left), std::move(right), ForallList{}));
}

struct Case {
  const char* name;
  PyConstraint constraint;
};

std::vector<Case> cases() {
  Expression n = placeholder("N");
  Expression i = Expression(Rc<Element>::make("i", Set(must(Range::try_new(Expression::integer(0), n))),
                                              std::nullopt, std::nullopt));
  Expression x = Expression(DecisionVar::binary("x", {n}));
  Expression xi = Expression(must(Subscript::try_new(x, {i})));
  Expression sum = must(ReductionOp::try_new(ReductionOpKind::Sum, i, std::nullopt, xi));
  Expression one = Expression::integer(1);

  Expression x40 = Expression(DecisionVar::binary("x", {Expression::integer(40)}));
  std::vector<Expression> terms;
  for (int k = 0; k < 40; ++k) terms.push_back(Expression(must(Subscript::try_new(x40, {Expression::integer(k)}))));
  Expression explicit40 = Expression(CommutativeOp::add(terms));
  Expression a = Expression(DecisionVar::binary("a", {})), b = Expression(DecisionVar::binary("b", {}));

  return {
      {"one-hot: sum_i x[i] == 1", constraint(ConstraintSense::Equal, sum, one)},
      {"one-hot: 1 == sum_i x[i]", constraint(ConstraintSense::Equal, one, sum)},
      {"one-hot: sum_i x[i] - 1 == 0", constraint(ConstraintSense::Equal, sub(sum, one), Expression::integer(0))},
      {"not one-hot: sum_i x[i] <= 1", constraint(ConstraintSense::LessThanEq, sum, one)},
      {"small: a + b == 1", constraint(ConstraintSense::Equal, add(a, b), one)},
      {"small: 2 * a <= 1", constraint(ConstraintSense::LessThanEq, mul(Expression::integer(2), a), one)},
      {"explicit 40-term sum == 1", constraint(ConstraintSense::Equal, explicit40, one)},
  };
}

std::uint64_t digest(const ast::DetectorRunner& runner) {
  Hasher h;
  for (const egraph::Iteration& it : runner.iterations) {
    h.write_u64(it.nodes);
    h.write_u64(it.classes);
    h.write_u64(it.applied);
    h.write_u64(it.rebuild_unions);
  }
  const auto& g = runner.egraph;
  for (egraph::Id id : g.class_ids()) {
    h.write_u64(id);
    for (const ast::DetectorTerm& n : g[id].nodes) h.write_u64(n.hash());
    const ast::AnalysisData& d = g[id].data;
    h.write_u64(d.cost);
    h.write_u8(static_cast<std::uint8_t>(d.type_hint));
    if (const ast::DetectorTerm* n = d.node()) {
      h.write_u64(n->hash());
    } else {
      ast::FlatTerm t;
      ast::add_into_expr(*d.constant(), t);
      for (const ast::DetectorTerm& n : t.nodes()) h.write_u64(n.hash());
    }
  }
  return h.finish();
}

}  // namespace

// Optional arguments: the number of runs per constraint (default 5) and the
// time limit in seconds (default 1; under an instruction-counting profiler a
// run is slow enough to hit it, which changes what the run builds).
int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  const auto& rules = ast::detector_rules();
  for (const Case& c : cases()) {
    ast::FlatTerm term = ast::into_detector_term(c.constraint);
    std::vector<double> ms;
    std::size_t iterations = 0, nodes = 0, classes = 0;
    egraph::StopReason reason{};
    std::uint64_t run_digest = 0;
    for (int k = 0; k < repeats; ++k) {
      auto start = std::chrono::steady_clock::now();
      ast::DetectorRunner runner;
      runner.with_time_limit(std::chrono::duration<double>(seconds)).with_expr(term).run(rules);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      iterations = runner.iterations.size();
      nodes = runner.egraph.node_count();
      classes = runner.egraph.class_count();
      reason = *runner.stop_reason;
      run_digest = digest(runner);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-32s term %3zu nodes  iterations %2zu  nodes %6zu  classes %6zu  %-15s %9.3f ms  digest %016llx\n",
                c.name, term.size(), iterations, nodes, classes, egraph::stop_reason_text(reason), ms[repeats / 2],
                static_cast<unsigned long long>(run_digest));
  }
}
