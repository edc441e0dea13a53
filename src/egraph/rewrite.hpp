#pragma once
// A named rewrite: wherever the searcher matches a class, the applier's
// term, with the searcher's variables put in, is made equal to that class.
// An optional condition vets each match before the applier runs.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "egraph/pattern.hpp"

namespace tw::egraph {

// The matches of one pattern in one class.
struct SearchMatches {
  Id eclass;
  std::vector<Subst> substs;
};

template <Language L, class N>
class Rewrite {
 public:
  using Condition = std::function<bool(const EGraph<L, N>&, Id eclass, const Subst&)>;

  // Fails when a pattern does not parse or the applier uses a variable the
  // searcher does not bind.
  static Result<Rewrite> parse(std::string name, std::string_view searcher, std::string_view applier,
                               Condition condition = {}) {
    Rewrite r;
    r.name_ = std::move(name);
    auto s = Pattern<L>::parse(searcher, r.vars_, true);
    if (!s) return std::move(s).error();
    auto a = Pattern<L>::parse(applier, r.vars_, false);
    if (!a) return std::move(a).error();
    r.searcher_ = std::move(*s);
    r.applier_ = std::move(*a);
    r.condition_ = std::move(condition);
    return r;
  }

  const std::string& name() const noexcept { return name_; }
  const Pattern<L>& searcher() const noexcept { return searcher_; }
  const Pattern<L>& applier() const noexcept { return applier_; }
  const VarTable& vars() const noexcept { return vars_; }
  bool is_conditional() const noexcept { return static_cast<bool>(condition_); }

  // The searcher's matches over every class in id order, at most `limit`
  // substitutions in all.
  std::vector<SearchMatches> search(const EGraph<L, N>& graph,
                                    std::size_t limit = static_cast<std::size_t>(-1)) const {
    std::vector<SearchMatches> out;
    std::size_t total = 0;
    std::vector<Subst> substs;
    for (Id id : graph.class_ids()) {
      if (total >= limit) break;
      substs.clear();
      searcher_.search_eclass(graph, id, substs, limit - total);
      if (substs.empty()) continue;
      total += substs.size();
      out.push_back(SearchMatches{id, substs});
    }
    return out;
  }

  // Applies the matches in order; gives the number of unites that changed
  // the graph.
  std::size_t apply(EGraph<L, N>& graph, const std::vector<SearchMatches>& matches) const {
    std::size_t changed = 0;
    for (const SearchMatches& m : matches) {
      for (const Subst& s : m.substs) {
        if (condition_ && !condition_(graph, m.eclass, s)) continue;
        Id id = applier_.instantiate(graph, s);
        if (graph.unite(id, m.eclass)) ++changed;
      }
    }
    return changed;
  }

 private:
  Rewrite() = default;

  std::string name_;
  VarTable vars_;
  Pattern<L> searcher_;
  Pattern<L> applier_;
  Condition condition_;
};

}  // namespace tw::egraph
