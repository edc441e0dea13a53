#pragma once
// A named rewrite: wherever the searcher matches a class, the applier's
// term, with the searcher's variables put in, is made equal to that class.
// An optional condition vets each match before the applier runs.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "egraph/pattern.hpp"

namespace tw::egraph {

// The matches of one pattern over a graph, grouped by class in search
// order: group k is class `groups[k].first` with the matches from the end of
// group k - 1 up to `groups[k].second`. A match is kept as the classes of the
// rule's variables only, `width` ids a row: a whole Subst is mostly unbound
// slots, and a search may keep thousands of matches that a ban then drops.
// Flat, so that a runner reuses the buffers from one iteration to the next.
struct SearchMatches {
  std::vector<Id> ids;
  std::size_t width = 0;
  std::size_t count = 0;
  std::vector<std::pair<Id, std::size_t>> groups;
  // Scratch of a search that counts first: the classes with a match.
  std::vector<Id> matched;

  void clear() noexcept {
    ids.clear();
    count = 0;
    groups.clear();
  }
  // The ids are copied one by one: search has just written them one by
  // one, and a wider read of them (what a vectorised copy or memcpy does)
  // stalls until those writes are done. The empty asm in the loop keeps
  // the compiler from making it one (an optimize attribute to that end
  // would keep push from being inlined, and the call costs more than the
  // copy). While a search pushes, `ids` runs ahead of the rows so that a
  // push need not zero the row it fills; `finish` cuts it to the rows.
  void push(const Subst& s) {
    Id* r = row();
    for (std::size_t v = 0; v < width; ++v) {
      r[v] = s.data()[v];
      asm volatile("");
    }
    commit();
  }
  // The row the next match is written to, kept by `commit`: a search that
  // has a match's classes at hand writes them there directly.
  Id* row() { return rows(count, 1); }
  void commit() noexcept { ++count; }
  // Room for `n` rows after the first `at`; gives the first of them. A
  // search that writes a class's rows in a run of its own makes room for
  // all its candidates at once and counts the rows it fills itself.
  Id* rows(std::size_t at, std::size_t n) {
    const std::size_t need = (at + n) * width;
    if (ids.size() < need) ids.resize(std::max<std::size_t>(2 * ids.size(), need + 64));
    return ids.data() + at * width;
  }
  void finish() { ids.resize(count * width); }
  Subst operator[](std::size_t k) const noexcept {
    Subst s;
    const Id* row = ids.data() + k * width;
    for (std::size_t v = 0; v < width; ++v) s.bind(static_cast<Var>(v), row[v]);
    return s;
  }
};

template <Language L, class N>
class Rewrite {
 public:
  using Condition = std::function<bool(const EGraph<L, N>&, Id eclass, const Subst&)>;
  // Makes a condition once the searcher has numbered the variables, so that
  // the condition refers to them by number.
  using ConditionFactory = std::function<Result<Condition>(const VarTable&)>;

  // Fails when a pattern does not parse or the applier uses a variable the
  // searcher does not bind.
  static Result<Rewrite> parse(std::string name, std::string_view searcher, std::string_view applier,
                               Condition condition = {}) {
    return parse_with(std::move(name), searcher, applier, [&](const VarTable&) -> Result<Condition> {
      return std::move(condition);
    });
  }
  // The same, the condition made by `make_condition` (which may fail, for
  // example on a variable the searcher lacks).
  static Result<Rewrite> parse_with(std::string name, std::string_view searcher, std::string_view applier,
                                    const ConditionFactory& make_condition) {
    Rewrite r;
    r.name_ = std::move(name);
    auto s = Pattern<L>::parse(searcher, r.vars_, true);
    if (!s) return std::move(s).error();
    auto a = Pattern<L>::parse(applier, r.vars_, false);
    if (!a) return std::move(a).error();
    auto c = make_condition(r.vars_);
    if (!c) return std::move(c).error();
    r.searcher_ = std::move(*s);
    r.applier_ = std::move(*a);
    r.condition_ = std::move(*c);
    return r;
  }

  const std::string& name() const noexcept { return name_; }
  const Pattern<L>& searcher() const noexcept { return searcher_; }
  const Pattern<L>& applier() const noexcept { return applier_; }
  const VarTable& vars() const noexcept { return vars_; }
  bool is_conditional() const noexcept { return static_cast<bool>(condition_); }

  // The searcher's matches over every class of a rebuilt graph in id order,
  // at most `limit` in all; replaces the contents of `out`. With
  // `as_rebuilt`, the graph as the last rebuild left it, whatever was added
  // or united since (EGraph::has_snapshot).
  //
  // `drop_at_limit` is for a caller that drops the matches of a search
  // that reaches its limit (the runner's ban): a search that reaches it
  // may then give `out.count` equal to `limit` with no rows and no groups.
  // A searcher whose matches can be counted without visiting each one is
  // then counted first: about half of all the matches the runner's
  // searches would find belong to searches that reach their limit. A
  // search that stays under its limit gives its matches either way.
  void search(const EGraph<L, N>& graph, SearchMatches& out, std::size_t limit = static_cast<std::size_t>(-1),
              bool as_rebuilt = false, bool drop_at_limit = false) const {
    out.clear();
    out.width = vars_.names().size();
    // Only classes holding the root's operator can match, unless the root is
    // a variable (or the graph is not indexed).
    const bool indexed = as_rebuilt ? graph.has_snapshot() : graph.is_clean();
    auto key = searcher_.root_op_key();
    std::vector<Id> all;
    std::span<const Id> candidates;
    if (indexed && key) {
      candidates = graph.classes_with_op(*key);
    } else if (indexed && as_rebuilt) {
      candidates = graph.snapshot_class_ids();
    } else {
      all = graph.class_ids();
      candidates = all;
    }
    Machine<L, N> machine(searcher_.programs(), as_rebuilt);
    if (as_rebuilt && indexed) {
      if (drop_at_limit && machine.counts_cheaply()) {
        // Counted, the search need visit only the classes with a match.
        out.matched.clear();
        if (machine.count_rebuilt(graph, candidates, limit, out.matched) >= limit) {
          out.count = limit;
          return;
        }
        candidates = out.matched;
      }
      machine.search_rebuilt(graph, candidates, out, limit);
      out.finish();
      return;
    }
    for (Id id : candidates) {
      if (out.count >= limit) break;
      const std::size_t before = out.count;
      machine.run(graph, id, [&](const Subst& s) {
        out.push(s);
        return out.count < limit;
      });
      if (out.count > before) out.groups.emplace_back(id, out.count);
    }
    out.finish();
  }

  // Applies the matches in order; gives the number of unites that changed
  // the graph. Kept out of line: inlined into the runner's loop, with the
  // applier's root lookup inline in it, the whole run took more
  // instructions (the loop's code is laid out and inlined otherwise).
  //
  // Most applications find their root present, and the wait for its
  // hashcons slot is a large part of their time. Where the root's key can be made
  // from a match's classes alone (its other entries are leaves, known
  // after the first application), the slot of the match kAhead on is
  // fetched meanwhile. Fetching the slots of other entries as well (those
  // of only variables and leaves) made the run slower: those entries are
  // mostly new, and their keys cost as much as the wait. The root node
  // built for the fetch is kept for the match's application, which takes
  // it rather than building it again.
  [[gnu::noinline]] std::size_t apply(EGraph<L, N>& graph, const SearchMatches& matches) const {
    std::size_t changed = 0;
    std::size_t k = 0;
    const std::size_t width = matches.width;
    const Id* rows = matches.ids.data();
    std::array<Id, Pattern<L>::kShortNodes> leaves;
    leaves.fill(kNoId);
    const std::size_t count = matches.count;
    bool ahead = false, checked = false;
    // The roots built ahead, by match modulo kBuilt, from match
    // `built_from` on (the first application finds the leaves, and roots
    // are built from the next on, kAhead matches ahead). kBuilt > kAhead:
    // the root of match k + kAhead is built before match k is applied.
    std::array<std::optional<L>, kBuilt> built;
    std::size_t built_from = count;
    for (const auto& [eclass, end] : matches.groups) {
      for (; k < end; ++k) {
        if (ahead && k + kAhead < count)
          applier_.prefetch_root(graph, rows + (k + kAhead) * width, leaves.data(), built[(k + kAhead) % kBuilt]);
        if (condition_ && !condition_(graph, eclass, matches[k])) continue;
        L* root = k >= built_from ? &*built[k % kBuilt] : nullptr;
        if (applier_.instantiate_united(graph, rows + k * width, eclass, leaves.data(), root)) ++changed;
        if (!checked) {
          checked = true;
          ahead = applier_.root_known_ahead(leaves.data());
          if (ahead) built_from = k + 1 + kAhead;
        }
      }
    }
    return changed;
  }

 private:
  Rewrite() = default;

  // How many matches ahead apply fetches a root's slot: 2 and 8 did no
  // better.
  static constexpr std::size_t kAhead = 4;
  static constexpr std::size_t kBuilt = 8;
  static_assert(kBuilt > kAhead);

  std::string name_;
  VarTable vars_;
  Pattern<L> searcher_;
  Pattern<L> applier_;
  Condition condition_;
};

}  // namespace tw::egraph
