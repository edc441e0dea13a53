#pragma once
// The runner: applies a rule set to an e-graph in iterations until nothing
// changes or a limit is reached. Limits are data here, and the reason the
// run ended is a value (`stop_reason`).
//
// One iteration: search every rule the scheduler lets through against the
// same clean graph, and apply the matches rule by rule in list order, then
// rebuild once. (Each rule's search reads the graph as the iteration found
// it, so searching a rule just before applying it is the same.)
//
// Where the limits are checked:
// - iterations: before each iteration;
// - nodes: before each iteration, and after each rule's matches are applied;
//   once over, the rules left in that iteration are not applied, the graph
//   is rebuilt and the run stops. The overshoot is bounded by what one
//   rule's admitted matches can add. A rebuild may itself add nodes (folded
//   constants) and stops after adding `limits.nodes` of them, which ends the
//   run at the node limit with the graph unclean;
// - time: before each iteration and after each rule's search and
//   application; the graph is rebuilt before the run stops.
// The node and iteration checks depend only on the input, so runs that end
// by saturation or by those limits are reproducible; only the time limit
// depends on the machine.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "egraph/rewrite.hpp"
#include "egraph/scheduler.hpp"
#include "egraph/stop_reason.hpp"

namespace tw::egraph {

struct Iteration {
  std::size_t nodes = 0;    // after the iteration's rebuild
  std::size_t classes = 0;
  std::size_t applied = 0;  // unites that changed the graph, rebuild excluded
  std::size_t rebuild_unions = 0;
};

struct RunnerLimits {
  std::size_t iterations = 30;
  std::size_t nodes = 10000;
  std::chrono::duration<double> time{5.0};
};

template <Language L, class N>
class Runner {
 public:
  explicit Runner(N analysis = N{}) : egraph(std::move(analysis)) {}

  Runner& with_iter_limit(std::size_t n) {
    limits.iterations = n;
    return *this;
  }
  Runner& with_node_limit(std::size_t n) {
    limits.nodes = n;
    return *this;
  }
  Runner& with_time_limit(std::chrono::duration<double> t) {
    limits.time = t;
    return *this;
  }
  Runner& with_scheduler(BackoffScheduler s) {
    scheduler = std::move(s);
    return *this;
  }
  // Adds a flat term and records its root class.
  Runner& with_expr(const RecExpr<L>& expr) {
    roots.push_back(egraph.add_expr(expr));
    return *this;
  }

  Runner& run(const std::vector<Rewrite<L, N>>& rules) {
    start_ = Clock::now();
    egraph.reserve(std::min(limits.nodes, kMostReserved));
    rebuild();
    while (!stop_reason) {
      if (auto reason = check_limits()) {
        stop_reason = reason;
        break;
      }
      run_one(rules);
    }
    return *this;
  }

  EGraph<L, N> egraph;
  std::vector<Id> roots;
  std::vector<Iteration> iterations;
  std::optional<StopReason> stop_reason;
  RunnerLimits limits;
  BackoffScheduler scheduler;

 private:
  using Clock = std::chrono::steady_clock;
  // A run mostly grows to its node limit: the graph's hashcons is made
  // that large at the start (up to this many nodes; beyond, growing costs
  // little next to the run).
  static constexpr std::size_t kMostReserved = std::size_t{1} << 16;

  bool out_of_time() const { return Clock::now() - start_ > limits.time; }

  std::optional<StopReason> check_limits() {
    if (iterations.size() >= limits.iterations) return StopReason::IterationLimit;
    if (egraph.node_count() > limits.nodes) return StopReason::NodeLimit;
    if (out_of_time()) return StopReason::TimeLimit;
    return std::nullopt;
  }

  void run_one(const std::vector<Rewrite<L, N>>& rules) {
    const std::size_t i = iterations.size();
    // Whether a rule was skipped or had its matches dropped: then an
    // iteration without change proves nothing about saturation.
    bool held_back = false;
    Iteration it;
    // Each rule is searched in the graph as the last rebuild left it (see
    // EGraph::has_snapshot), just before its matches are applied: the same
    // matches as searching every rule before applying any, and an iteration
    // stopped by the node limit searches no rule it would not apply.
    for (std::size_t r = 0; r < rules.size(); ++r) {
      const Rewrite<L, N>& rule = rules[r];
      if (!scheduler.can_search(i, rule.name())) {
        held_back = true;
        continue;
      }
      std::size_t threshold = scheduler.threshold(rule.name());
      // Searched as rebuilt; the matches of a search over the threshold
      // are dropped below, so such a search need not keep them.
      rule.search(egraph, matches_, threshold + 1, true, true);
      std::size_t count = matches_.count;
      if (!scheduler.admit(i, rule.name(), count)) {
        held_back = true;
      } else if (count > 0) {
        it.applied += rule.apply(egraph, matches_);
        if (egraph.node_count() > limits.nodes) return finish(std::move(it), StopReason::NodeLimit);
      }
      if (out_of_time()) return finish(std::move(it), StopReason::TimeLimit);
    }
    std::optional<StopReason> reason;
    if (it.applied == 0) {
      if (held_back) {
        scheduler.lift_bans(i + 1);
      } else {
        reason = StopReason::Saturated;
      }
    }
    finish(std::move(it), reason);
  }

  // A rebuild may add at most `limits.nodes` nodes (see EGraph::rebuild);
  // one cut short ends the run at the node limit.
  std::size_t rebuild() { return egraph.rebuild(egraph.node_count() + limits.nodes); }

  void finish(Iteration it, std::optional<StopReason> reason) {
    it.rebuild_unions = rebuild();
    if (!egraph.is_clean()) reason = StopReason::NodeLimit;
    it.nodes = egraph.node_count();
    it.classes = egraph.class_count();
    iterations.push_back(it);
    stop_reason = reason;
  }

  Clock::time_point start_{};
  // The match buffer, kept across searches for its capacity.
  SearchMatches matches_;
};

}  // namespace tw::egraph
