#pragma once
// A pattern: a term whose leaves may be variables ("?x"), read from the
// s-expression notation. It is flat (children before parents, root last) so
// instantiating it needs no recursion; matching recurses once per pattern
// level, which the fixed pattern texts bound.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "egraph/egraph.hpp"
#include "egraph/sexp.hpp"
#include "egraph/subst.hpp"

namespace tw::egraph {

template <Language L>
class Pattern {
 public:
  // A node's children are positions in the pattern.
  using Entry = std::variant<Var, L>;

  // Reads `text`. Variables are numbered through `vars`; with `may_add`
  // false (an applier) every variable must be in the table already.
  static Result<Pattern> parse(std::string_view text, VarTable& vars, bool may_add = true) {
    auto sexp = parse_sexp(text);
    if (!sexp) return std::move(sexp).error();
    Pattern p;
    p.text_ = std::string(text);
    for (SexpEntry& e : *sexp) {
      if (!e.is_list && e.text.size() > 1 && e.text[0] == '?') {
        auto v = vars.var(e.text, may_add);
        if (!v) return std::move(v).error();
        p.entries_.emplace_back(*v);
        continue;
      }
      auto node = L::from_op(e.text, std::vector<Id>(e.children.begin(), e.children.end()));
      if (!node) return std::move(node).error();
      p.entries_.emplace_back(std::move(*node));
    }
    return p;
  }

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  const std::string& text() const noexcept { return text_; }
  // The variable a bare-variable pattern consists of, if it is one.
  const Var* bare_var() const noexcept { return std::get_if<Var>(&entries_.back()); }

  // Appends the matches of the pattern in class `id`, in the order the
  // class's nodes and their children's nodes are stored, stopping once `out`
  // holds `limit` substitutions. On a graph not rebuilt since its last unite
  // the matches miss what the pending congruences would add.
  template <class N>
  void search_eclass(const EGraph<L, N>& graph, Id id, std::vector<Subst>& out,
                     std::size_t limit = static_cast<std::size_t>(-1)) const {
    if (out.size() >= limit) return;
    Subst subst;
    auto emit = [&](const Subst& s) {
      out.push_back(s);
      return out.size() < limit;
    };
    match(graph, static_cast<Id>(entries_.size() - 1), id, subst, Continue(emit));
  }

  // Adds the pattern's term with its variables replaced by their classes;
  // gives the root's class.
  template <class N>
  Id instantiate(EGraph<L, N>& graph, const Subst& subst) const {
    std::vector<Id> ids;
    ids.reserve(entries_.size());
    for (const Entry& e : entries_) {
      if (const Var* v = std::get_if<Var>(&e)) {
        ids.push_back(subst[*v]);
        continue;
      }
      L node = std::get<L>(e);
      for (Id& child : node.children_mut()) child = ids[child];
      ids.push_back(graph.add(std::move(node)));
    }
    return ids.back();
  }

 private:
  // What to do with a substitution that matched so far; false stops the
  // search. A non-owning reference to a callable: matching recurses through
  // continuations of different lambda types, which must not each make a
  // new template instance.
  class Continue {
   public:
    template <class F>
    explicit Continue(F& f) noexcept
        : object_(&f), call_([](void* o, Subst& s) { return (*static_cast<F*>(o))(static_cast<const Subst&>(s)); }) {}
    bool operator()(Subst& s) const { return call_(object_, s); }

   private:
    void* object_;
    bool (*call_)(void*, Subst&);
  };

  // Calls `next` with every extension of `subst` under which entry `at`
  // matches class `cls`; `subst` is restored before returning.
  template <class N>
  bool match(const EGraph<L, N>& graph, Id at, Id cls, Subst& subst, Continue next) const {
    cls = graph.find(cls);
    if (const Var* v = std::get_if<Var>(&entries_[at])) {
      Id bound = subst[*v];
      if (bound != kNoId) return graph.find(bound) != cls || next(subst);
      subst.bind(*v, cls);
      bool go_on = next(subst);
      subst.bind(*v, kNoId);
      return go_on;
    }
    const L& pat = std::get<L>(entries_[at]);
    const auto& nodes = graph[cls].nodes;
    // In a rebuilt graph, sorted nodes group by operator and a leaf pattern
    // is found exactly; otherwise every node is a candidate.
    auto [first, last] = !graph.is_clean() ? std::pair(nodes.begin(), nodes.end())
                         : pat.children().empty()
                             ? std::equal_range(nodes.begin(), nodes.end(), pat)
                             : std::equal_range(nodes.begin(), nodes.end(), pat, [](const L& a, const L& b) {
                                 return a.op_key() < b.op_key();
                               });
    for (auto it = first; it != last; ++it) {
      if (it->matches(pat) && !match_children(graph, pat, *it, 0, subst, next)) return false;
    }
    return true;
  }

  // Matches the children of `pat` from the i-th on against those of `node`.
  // Variable children are bound or checked in place; only a child that is a
  // node pattern needs a continuation for the children after it.
  template <class N>
  bool match_children(const EGraph<L, N>& graph, const L& pat, const L& node, std::size_t i, Subst& subst,
                      Continue next) const {
    auto pat_children = pat.children();
    auto node_children = node.children();
    std::array<Var, kMaxVars> bound_here;
    std::size_t n_bound = 0;
    bool go_on = true;
    bool matched = true;
    for (; i < pat_children.size(); ++i) {
      const Var* v = std::get_if<Var>(&entries_[pat_children[i]]);
      if (!v) break;
      Id cls = graph.find(node_children[i]);
      Id bound = subst[*v];
      if (bound == kNoId) {
        subst.bind(*v, cls);
        bound_here[n_bound++] = *v;
      } else if (graph.find(bound) != cls) {
        matched = false;
        break;
      }
    }
    if (matched) {
      if (i == pat_children.size()) {
        go_on = next(subst);
      } else {
        auto rest = [&](const Subst& s) {
          return match_children(graph, pat, node, i + 1, const_cast<Subst&>(s), next);
        };
        go_on = match(graph, pat_children[i], node_children[i], subst, Continue(rest));
      }
    }
    for (std::size_t k = 0; k < n_bound; ++k) subst.bind(bound_here[k], kNoId);
    return go_on;
  }

  std::vector<Entry> entries_;
  std::string text_;
};

}  // namespace tw::egraph
