#pragma once
// A pattern: a term whose leaves may be variables ("?x"), read from the
// s-expression notation. It is flat (children before parents, root last) so
// instantiating it needs no recursion; matching recurses once per pattern
// level, which the fixed pattern texts bound.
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
  // holds `limit` substitutions.
  template <class N>
  void search_eclass(const EGraph<L, N>& graph, Id id, std::vector<Subst>& out,
                     std::size_t limit = static_cast<std::size_t>(-1)) const {
    std::vector<Subst> found;
    match(graph, static_cast<Id>(entries_.size() - 1), id, Subst{}, found);
    for (Subst& s : found) {
      if (out.size() >= limit) break;
      out.push_back(s);
    }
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
  template <class N>
  void match(const EGraph<L, N>& graph, Id at, Id cls, const Subst& subst, std::vector<Subst>& out) const {
    cls = graph.find(cls);
    if (const Var* v = std::get_if<Var>(&entries_[at])) {
      Id bound = subst[*v];
      if (bound == kNoId) {
        Subst s = subst;
        s.bind(*v, cls);
        out.push_back(s);
      } else if (graph.find(bound) == cls) {
        out.push_back(subst);
      }
      return;
    }
    const L& pat = std::get<L>(entries_[at]);
    for (const L& node : graph[cls].nodes) {
      if (node.matches(pat)) match_children(graph, pat, node, 0, subst, out);
    }
  }

  template <class N>
  void match_children(const EGraph<L, N>& graph, const L& pat, const L& node, std::size_t i, const Subst& subst,
                      std::vector<Subst>& out) const {
    auto pat_children = pat.children();
    if (i == pat_children.size()) {
      out.push_back(subst);
      return;
    }
    std::vector<Subst> partial;
    match(graph, pat_children[i], node.children()[i], subst, partial);
    for (const Subst& s : partial) match_children(graph, pat, node, i + 1, s, out);
  }

  std::vector<Entry> entries_;
  std::string text_;
};

}  // namespace tw::egraph
