// The e-graph engine over a five-kind arithmetic language of its own:
// integer and symbol leaves, sums, products and negation, with constant
// folding as the analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"
#include "constraint_hints/rewrite/rules/rules.hpp"
#include "egraph/runner.hpp"
#include "model/constraint.hpp"
#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace {

using namespace tw::egraph;

struct Math {
  enum Kind : std::uint8_t { Num, Sym, Add, Mul, Neg } kind = Num;
  std::int64_t value = 0;  // the number, or the symbol's letter
  Id kids[2] = {0, 0};

  std::span<const Id> children() const { return {kids, static_cast<std::size_t>(arity())}; }
  std::span<Id> children_mut() { return {kids, static_cast<std::size_t>(arity())}; }
  int arity() const { return kind == Add || kind == Mul ? 2 : kind == Neg ? 1 : 0; }
  std::uint32_t op_key() const { return kind; }
  bool matches(const Math& o) const { return kind == o.kind && (arity() > 0 || value == o.value); }
  std::size_t hash() const { return (kind * 31u + static_cast<std::size_t>(value)) * 131u + kids[0] * 7u + kids[1]; }
  auto operator<=>(const Math&) const = default;
  bool operator==(const Math&) const = default;

  static tw::Result<Math> from_op(std::string_view op, std::vector<Id> ids) {
    if ((op == "+" || op == "*") && ids.size() == 2) return Math{op == "+" ? Add : Mul, 0, {ids[0], ids[1]}};
    if (op == "-" && ids.size() == 1) return Math{Neg, 0, {ids[0], 0}};
    if (!ids.empty()) return tw::Error::value("bad operator");
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(op.data(), op.data() + op.size(), v);
    if (ec == std::errc() && end == op.data() + op.size()) return Math{Num, v, {0, 0}};
    if (op.size() == 1 && op[0] >= 'a' && op[0] <= 'z') return Math{Sym, op[0], {0, 0}};
    return tw::Error::value("bad leaf");
  }
};

struct Fold {
  using Data = std::optional<std::int64_t>;
  int makes = 0;  // how often make ran, through the const graph

  template <class G>
  Data make(const G& g, const Math& n) {
    ++makes;
    if (n.kind == Math::Num) return n.value;
    if (n.arity() == 0) return std::nullopt;
    if (n.kind == Math::Neg) {
      Data a = g[n.kids[0]].data;
      return a ? Data(-*a) : std::nullopt;
    }
    Data a = g[n.kids[0]].data, b = g[n.kids[1]].data;
    if (!a || !b) return std::nullopt;
    return n.kind == Math::Add ? *a + *b : *a * *b;
  }
  DidMerge merge(Data& current, Data incoming) {
    if (current || !incoming) return {false, current != incoming};
    current = incoming;
    return {true, false};
  }
  template <class G>
  void modify(G& g, Id id) {
    if (Data d = g[id].data) g.unite(id, g.add(Math{Math::Num, *d, {0, 0}}));
  }
};

using Graph = EGraph<Math, Fold>;
using Rule = Rewrite<Math, Fold>;

RecExpr<Math> term(std::string_view text) {
  VarTable vars;
  auto p = Pattern<Math>::parse(text, vars);
  EXPECT_TRUE(p.ok()) << text;
  RecExpr<Math> out;
  for (const auto& e : p->entries()) out.add(std::get<Math>(e));
  return out;
}

Rule rule(std::string name, std::string_view lhs, std::string_view rhs, Rule::Condition c = {}) {
  auto r = Rule::parse(std::move(name), lhs, rhs, std::move(c));
  EXPECT_TRUE(r.ok()) << lhs << " => " << rhs;
  return std::move(r).value();
}

std::vector<Rule> ring_rules() {
  std::vector<Rule> rules;
  rules.push_back(rule("add-comm", "(+ ?a ?b)", "(+ ?b ?a)"));
  rules.push_back(rule("add-assoc", "(+ (+ ?a ?b) ?c)", "(+ ?a (+ ?b ?c))"));
  rules.push_back(rule("mul-one", "(* ?a 1)", "?a"));
  return rules;
}

TEST(EGraph, HashConsingSharesEqualNodes) {
  Graph g;
  Id a = g.add_expr(term("(+ x (* y 2))"));
  Id b = g.add_expr(term("(+ x (* y 2))"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(g.class_count(), 5u);
  EXPECT_EQ(g.lookup(Math{Math::Sym, 'x'}), std::optional<Id>(0));
  EXPECT_EQ(g.lookup(Math{Math::Sym, 'q'}), std::nullopt);
}

TEST(EGraph, RebuildRestoresCongruence) {
  Graph g;
  Id fx = g.add_expr(term("(+ x z)"));
  Id fy = g.add_expr(term("(+ y z)"));
  Id x = *g.lookup(Math{Math::Sym, 'x'});
  Id y = *g.lookup(Math{Math::Sym, 'y'});
  EXPECT_NE(g.find(fx), g.find(fy));
  EXPECT_TRUE(g.unite(x, y));
  EXPECT_FALSE(g.unite(y, x));
  EXPECT_FALSE(g.is_clean());
  EXPECT_EQ(g.rebuild(), 1u);
  EXPECT_EQ(g.find(fx), g.find(fy));
  EXPECT_EQ(g[fx].nodes.size(), 1u);  // the two sums became one node
  EXPECT_EQ(&g[fx], &g[fy]);          // lookup by any id reaches the representative
}

TEST(EGraph, AnalysisFoldsAndModifyAddsTheLeaf) {
  Graph g;
  Id s = g.add_expr(term("(+ 1 2)"));
  EXPECT_EQ(g[s].data, std::optional<std::int64_t>(3));
  EXPECT_EQ(g.lookup(Math{Math::Num, 3}), std::optional<Id>(g.find(s)));
  // Data flows upward when a union gives a child a value.
  Id p = g.add_expr(term("(* a 5)"));
  EXPECT_FALSE(g[p].data);
  g.unite(*g.lookup(Math{Math::Sym, 'a'}), *g.lookup(Math{Math::Num, 2}));
  g.rebuild();
  EXPECT_EQ(g[p].data, std::optional<std::int64_t>(10));
  EXPECT_TRUE(g.lookup(Math{Math::Num, 10}));
}

TEST(Pattern, ParsesAndRejects) {
  VarTable vars;
  EXPECT_TRUE((Pattern<Math>::parse("(+ ?a (* ?b 1))", vars)).ok());
  EXPECT_EQ(vars.names(), (std::vector<std::string>{"?a", "?b"}));
  struct Bad {
    const char* text;
    bool may_add;
  };
  for (Bad bad : {Bad{"(+ ?a)", true}, Bad{"(+ a b", true}, Bad{"a)", true}, Bad{"()", true}, Bad{"", true},
                  Bad{"a b", true}, Bad{"(+ ?a ?z)", false}, Bad{"Q", true}}) {
    EXPECT_FALSE((Pattern<Math>::parse(bad.text, vars, bad.may_add)).ok()) << bad.text;
  }
}

TEST(Pattern, SearchOfOneClassBindsRepeatedVariablesOnce) {
  Graph g;
  Id same = g.add_expr(term("(+ x x)"));
  Id diff = g.add_expr(term("(+ x y)"));
  g.rebuild();
  VarTable vars;
  auto p = Pattern<Math>::parse("(+ ?a ?a)", vars);
  std::vector<Subst> out;
  p->search_eclass(g, diff, out);
  EXPECT_TRUE(out.empty());
  p->search_eclass(g, same, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], *g.lookup(Math{Math::Sym, 'x'}));
}

// The matches of pattern entries `todo` (entry, class), in order, extending
// `s`: a plain depth-first search over every node of every class, children
// of a chosen node before the entries after it.
void naive_search(const Graph& g, const std::vector<Pattern<Math>::Entry>& entries,
                  std::vector<std::pair<std::size_t, Id>> todo, Subst s, std::vector<Subst>& out) {
  if (todo.empty()) {
    out.push_back(s);
    return;
  }
  auto [e, cls] = todo.front();
  todo.erase(todo.begin());
  if (const Var* v = std::get_if<Var>(&entries[e])) {
    if (s[*v] == kNoId) s.bind(*v, cls);
    if (s[*v] == cls) naive_search(g, entries, todo, s, out);
    return;
  }
  const Math& pattern = std::get<Math>(entries[e]);
  for (const Math& node : g[cls].nodes) {
    if (!node.matches(pattern)) continue;
    auto next = todo;
    for (int i = node.arity(); i-- > 0;) next.insert(next.begin(), {pattern.kids[i], g.find(node.kids[i])});
    naive_search(g, entries, next, s, out);
  }
}

TEST(Pattern, SearchOfARebuiltGraphFindsWhatAPlainSearchFinds) {
  // Classes with many sums (enough for a join index, on the bound child
  // and on the probed one): T holds (+ s c) for twenty symbols and twelve
  // numbers s, U holds (+ s e) for the same and (+ d c), (+ y c), (+ z c);
  // one class of the four products of the two, (* T W) and (* W W) for
  // W = (+ x c), whose
  // join enters T, U, T, U on the right (its indexes made for one product
  // serve a later one) and T three times, U twice on the left (its probe's
  // classes: c alone, or c and e, whose sums interleave in U), and sums
  // with a zero and with products sharing their left operand.
  Graph g;
  std::vector<std::string> operands;
  for (char c : std::string("abfghijklmnopqrstuvw")) operands.emplace_back(1, c);
  for (int i = 1; i <= 12; ++i) operands.push_back(std::to_string(i));
  Id t = g.add_expr(term("(+ a c)"));
  Id u = g.add_expr(term("(+ a e)"));
  // Early, so that its symbol's id is small: U's sums ending in c and in e
  // then interleave in its order.
  g.unite(u, g.add_expr(term("(+ d c)")));
  for (const std::string& s : operands) {
    g.unite(t, g.add_expr(term("(+ " + s + " c)")));
    g.unite(u, g.add_expr(term("(+ " + s + " e)")));
  }
  g.unite(u, g.add_expr(term("(+ y c)")));
  g.unite(u, g.add_expr(term("(+ z c)")));
  const Id products = g.add_expr(term("(* (+ a c) (+ a e))"));
  for (const char* text : {"(* (+ b e) (+ a c))", "(* (+ a c) (+ a c))", "(* (+ a e) (+ a e))", "(* (+ a c) (+ x c))",
                           "(* (+ x c) (+ x c))"})
    g.unite(products, g.add_expr(term(text)));
  g.add_expr(term("(+ x 0)"));
  g.add_expr(term("(+ (+ x 0) (* (+ x 0) y))"));
  g.add_expr(term("(+ x (* x x))"));
  g.rebuild();
  ASSERT_TRUE(g.is_clean());
  ASSERT_EQ(g[t].nodes.size(), 32u);
  ASSERT_EQ(g[g.find(products)].nodes.size(), 6u);
  for (const char* text : {"(+ ?a 0)", "(* (+ ?a ?c) (+ ?b ?c))", "(+ ?a (* ?a ?b))", "(* ?x ?x)",
                           "(+ (+ ?a ?b) ?c)", "(* (+ ?a ?c) (+ ?a ?b))", "(* (+ ?a ?b) ?c)", "?z"}) {
    VarTable vars;
    auto p = Pattern<Math>::parse(text, vars);
    ASSERT_TRUE(p.ok()) << text;
    std::size_t total = 0;
    // One machine over every class, as a rule's search runs, reading the
    // graph as rebuilt: its joins keep what they learnt of a class.
    Machine<Math, Fold> as_rebuilt(p->programs(), true);
    std::vector<Subst> all;
    std::vector<std::pair<Id, std::size_t>> groups;
    for (Id id : g.class_ids()) {
      std::vector<Subst> found, expected, found_as_rebuilt;
      p->search_eclass(g, id, found);
      naive_search(g, p->entries(), {{p->entries().size() - 1, id}}, Subst(), expected);
      EXPECT_EQ(found, expected) << text << " in class " << id;
      as_rebuilt.run(g, id, [&](const Subst& s) {
        found_as_rebuilt.push_back(s);
        return true;
      });
      EXPECT_EQ(found_as_rebuilt, expected) << text << " in class " << id << ", as rebuilt";
      total += expected.size();
      all.insert(all.end(), expected.begin(), expected.end());
      if (!expected.empty()) groups.emplace_back(id, all.size());
    }
    EXPECT_GT(total, 0u) << text;
    // A rule's search of every class, whole and cut halfway: a join's
    // root node over smaller classes (W, T) is searched by the root's
    // loop, one over U, of more nodes than that loop takes, by the steps
    // with their indexes.
    for (std::size_t limit : {all.size(), all.size() / 2 + 1}) {
      Machine<Math, Fold> machine(p->programs(), true);
      SearchMatches out;
      out.width = vars.names().size();
      const std::vector<Id> ids = g.class_ids();
      machine.search_rebuilt(g, ids, out, limit);
      out.finish();
      ASSERT_EQ(out.count, limit) << text;
      for (std::size_t k = 0; k < limit; ++k) EXPECT_EQ(out[k], all[k]) << text << " match " << k;
      if (limit == all.size()) {
        EXPECT_EQ(out.groups, groups) << text;
      }
    }
  }
}

// What a rebuild must leave, whether it finished or stopped at its node
// budget: every class's node and parent list as canonicalising, sorting and
// deduplicating it afresh gives, each parent list holding every node of
// every class that has the class as a child, with that class; and, if it
// left a snapshot, a search copy as a plain scan of the classes makes it.
template <class L, class N>
void expect_rebuilt_lists(const EGraph<L, N>& g, const std::string& where) {
  const std::vector<Id> ids = g.class_ids();
  ASSERT_FALSE(ids.empty()) << where;
  auto canonical = [&](L n) {
    for (Id& child : n.children_mut()) child = g.find(child);
    return n;
  };
  auto afresh = [](auto list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  };
  std::vector<std::vector<std::pair<L, Id>>> parents(ids.back() + 1);
  std::uint32_t keys = 0;
  for (Id id : ids)
    for (const L& n : g[id].nodes) {
      keys = std::max(keys, n.op_key() + 1);
      for (Id child : n.children()) parents[g.find(child)].emplace_back(canonical(n), id);
    }
  std::size_t nodes = 0;
  for (Id id : ids) {
    const auto& cls = g[id];
    nodes += cls.nodes.size();
    std::vector<L> expected_nodes;
    for (const L& n : cls.nodes) expected_nodes.push_back(canonical(n));
    ASSERT_EQ(cls.nodes, afresh(expected_nodes)) << where << ", nodes of class " << id;
    std::vector<std::pair<L, Id>> expected_parents;
    for (const auto& [n, parent] : cls.parents) expected_parents.emplace_back(canonical(n), g.find(parent));
    ASSERT_EQ(cls.parents, afresh(expected_parents)) << where << ", parents of class " << id;
    ASSERT_EQ(cls.parents, afresh(parents[id])) << where << ", parents of class " << id << " by a scan";
  }
  if (!g.has_snapshot()) return;
  EXPECT_EQ(g.node_count(), nodes) << where;
  EXPECT_EQ(std::vector<Id>(g.snapshot_class_ids().begin(), g.snapshot_class_ids().end()), ids) << where;
  std::vector<std::vector<Id>> by_op(keys);
  for (Id id : ids) {
    const auto& cls = g[id];
    for (std::uint32_t key = 0; key < keys; ++key) {
      std::vector<L> expected, found;
      for (const L& n : cls.nodes)
        if (n.op_key() == key) expected.push_back(n);
      for (const auto& sn : g.snapshot_nodes(id, key)) {
        found.push_back(*sn.node);
        EXPECT_EQ(sn.key, key);
        const auto kids = sn.node->children();
        ASSERT_EQ(sn.n_children, kids.size());
        EXPECT_TRUE(std::equal(kids.begin(), kids.end(), sn.kids(g.search_children())));
      }
      ASSERT_EQ(found, expected) << where << ", class " << id << ", key " << key;
      EXPECT_EQ(g.may_hold_op(id, key), !expected.empty());
      if (!expected.empty()) by_op[key].push_back(id);
    }
  }
  for (std::uint32_t key = 0; key < keys; ++key) {
    auto listed = g.classes_with_op(key);
    EXPECT_EQ(std::vector<Id>(listed.begin(), listed.end()), by_op[key]) << where << ", key " << key;
  }
  for (Id id = 0; id < g.snapshot_size(); ++id)
    if (g.find(id) != id) {
      for (std::uint32_t key = 0; key < keys; ++key) EXPECT_TRUE(g.snapshot_nodes(id, key).empty()) << where;
    }
}

// Saturates `g` with `rules` as the runner does (each rule's matches, at
// most 200, found in the graph as the last rebuild left it, then applied
// in order), checking every rebuild. With `cut`, some rebuilds come
// between rules too, and rebuilds get node budgets that stop them early:
// the graph is then searched and united unclean, as the runner never does,
// and lists settled by one rebuild go stale in the next.
template <class L, class N>
void saturate_checking_rebuilds(EGraph<L, N>& g, const std::vector<Rewrite<L, N>>& rules, std::size_t node_limit,
                                std::size_t iterations, std::mt19937* cut, const std::string& what) {
  auto rebuild = [&](std::size_t i, const char* when) {
    std::size_t budget = static_cast<std::size_t>(-1);
    // Below the node count, the rebuild leaves all its pending work; at
    // or just above it, it stops once the analysis has added a node or two.
    if (cut && (*cut)() % 2 == 0) budget = g.node_count() + (*cut)() % 4 - 2;
    g.rebuild(budget);
    expect_rebuilt_lists(g, what + ", iteration " + std::to_string(i) + ", " + when);
  };
  rebuild(0, "start");
  std::vector<SearchMatches> found(rules.size());
  for (std::size_t i = 1; i <= iterations && g.node_count() <= node_limit && !testing::Test::HasFatalFailure(); ++i) {
    for (std::size_t r = 0; r < rules.size(); ++r) rules[r].search(g, found[r], 200, g.has_snapshot());
    for (std::size_t r = 0; r < rules.size() && g.node_count() <= node_limit; ++r) {
      rules[r].apply(g, found[r]);
      if (cut && (*cut)() % 16 == 0) rebuild(i, ("after rule " + std::to_string(r)).c_str());
    }
    rebuild(i, "end");
  }
}

TEST(EGraph, RebuildLeavesListsAndSearchCopyAsAPlainScanMakesThem) {
  // Rebuilds copy again only the classes whose nodes may have changed, and
  // sort again only the parts of lists that may have gone stale.
  std::vector<Rule> rules = ring_rules();
  rules.push_back(rule("mul-comm", "(* ?a ?b)", "(* ?b ?a)"));
  rules.push_back(rule("distribute", "(* ?a (+ ?b ?c))", "(+ (* ?a ?b) (* ?a ?c))"));
  for (std::uint32_t seed = 0; seed < 6; ++seed) {
    Graph g;
    g.add_expr(term("(+ (* a 1) (+ b (+ c (+ d (* e 2)))))"));
    g.add_expr(term("(* (+ 1 2) (+ b (+ c (+ 3 -3))))"));
    std::mt19937 cut(seed);
    saturate_checking_rebuilds(g, rules, 3000, 12, seed == 0 ? nullptr : &cut, "seed " + std::to_string(seed));
  }
}

TEST(Rewrite, SearchAsRebuiltFindsWhatAPlainSearchFindsAndCountsToItsLimit) {
  // Sums with negations of their other operand (a step whose node its
  // parent determines), products of sums sharing their right operand (a
  // join) or not (counted without a visit to each match), sums of sums
  // and with a zero.
  Graph g;
  for (const char* text : {"(+ x (- x))", "(+ (- y) y)", "(+ x (- y))", "(* (+ a c) (+ b c))", "(* (+ b e) (+ a c))",
                           "(+ (+ x 0) (- (+ x 0)))", "(* (+ (- a) c) (+ a c))", "(+ (+ a b) (+ c 0))"})
    g.add_expr(term(text));
  Id t = g.add_expr(term("(+ a c)"));
  for (const char* text : {"(+ b c)", "(+ (- b) c)", "(+ e c)"}) g.unite(t, g.add_expr(term(text)));
  g.rebuild();
  ASSERT_TRUE(g.is_clean());
  for (const char* text : {"(+ ?a (- ?a))", "(+ (- ?a) ?a)", "(* (+ ?a ?c) (+ ?b ?c))", "(* (+ ?a ?c) (+ ?b ?d))",
                           "(* (+ (- ?a) ?c) (+ ?a ?c))",
                           "(+ (+ ?a ?b) ?c)", "(+ ?a ?b)", "(+ ?a 0)", "(+ x ?a)", "(- ?a)", "?z"}) {
    Rule r = rule(text, text, text);
    std::vector<Subst> expected;
    std::vector<std::pair<Id, std::size_t>> groups;
    for (Id id : g.class_ids()) {
      naive_search(g, r.searcher().entries(), {{r.searcher().entries().size() - 1, id}}, Subst(), expected);
      if (expected.size() > (groups.empty() ? 0 : groups.back().second)) groups.emplace_back(id, expected.size());
    }
    ASSERT_GT(expected.size(), 0u) << text;
    SearchMatches out;
    r.search(g, out, static_cast<std::size_t>(-1), true);
    ASSERT_EQ(out.count, expected.size()) << text;
    for (std::size_t k = 0; k < out.count; ++k) EXPECT_EQ(out[k], expected[k]) << text << " match " << k;
    EXPECT_EQ(out.groups, groups) << text;
    // Cut at a limit, the first matches; with drop_at_limit, a search that
    // reaches its limit says only that.
    for (std::size_t limit : {std::size_t{1}, expected.size(), expected.size() + 1}) {
      r.search(g, out, limit, true);
      ASSERT_EQ(out.count, std::min(limit, expected.size())) << text;
      for (std::size_t k = 0; k < out.count; ++k) EXPECT_EQ(out[k], expected[k]) << text << " match " << k;
      // The groups up to the cut, the last one ending there.
      std::vector<std::pair<Id, std::size_t>> cut;
      for (const auto& [id, end] : groups)
        if (cut.empty() || cut.back().second < limit) cut.emplace_back(id, std::min(end, limit));
      EXPECT_EQ(out.groups, cut) << text << " limit " << limit;
      r.search(g, out, limit, true, true);
      ASSERT_EQ(out.count, std::min(limit, expected.size())) << text;
      if (limit > expected.size())
        for (std::size_t k = 0; k < out.count; ++k) EXPECT_EQ(out[k], expected[k]) << text << " match " << k;
    }
  }
}

TEST(Rewrite, SearchAsRebuiltIgnoresLaterChanges) {
  Graph g;
  g.add_expr(term("(+ (+ a b) (+ c 0))"));
  g.rebuild();
  Rule r = rule("add-assoc", "(+ (+ ?a ?b) ?c)", "(+ ?a (+ ?b ?c))");
  SearchMatches before, after;
  r.search(g, before, static_cast<std::size_t>(-1), true);
  g.unite(*g.lookup(Math{Math::Sym, 'a'}), *g.lookup(Math{Math::Sym, 'c'}));
  g.add_expr(term("(+ (+ d e) f)"));
  r.search(g, after, static_cast<std::size_t>(-1), true);
  EXPECT_EQ(after.count, before.count);
  EXPECT_EQ(after.ids, before.ids);
  EXPECT_EQ(after.groups, before.groups);
  // Searched as it is, the graph shows the new sum too.
  r.search(g, after);
  EXPECT_GT(after.count, before.count);
}

TEST(Rewrite, ALeafSearchedAsRebuiltIsReadAsTheRebuildLeftIt) {
  // A leaf searcher compares each candidate leaf itself. Between rebuilds
  // the class lists move: a class emptied by a unite lends its record, and
  // the room of its node list, to the next new class, and a class gaining
  // nodes may move its list. A search as rebuilt still reads the leaves.
  Graph g;
  g.add_expr(term("(+ a b)"));
  g.add_expr(term("(+ d (* d e))"));
  g.rebuild();
  const Id a = *g.lookup(Math{Math::Sym, 'a'});
  const Id d = *g.lookup(Math{Math::Sym, 'd'});
  std::vector<Rule> rules;
  for (const char* leaf : {"a", "d"}) rules.push_back(rule(leaf, leaf, leaf));
  auto search = [&] {
    std::vector<std::pair<Id, std::size_t>> found;
    SearchMatches out;
    for (const Rule& r : rules) {
      r.search(g, out, static_cast<std::size_t>(-1), true);
      found.insert(found.end(), out.groups.begin(), out.groups.end());
    }
    return found;
  };
  const auto before = search();
  ASSERT_EQ(before, (std::vector<std::pair<Id, std::size_t>>{{a, 1}, {d, 1}}));
  // d, with more parents, keeps its class; a's is emptied and f made in it.
  g.unite(a, d);
  g.add_expr(term("f"));
  EXPECT_EQ(search(), before);
  // d's class gains more nodes than its list has room for.
  for (const char* more : {"(* b e)", "(+ e e)", "(* e e)", "(+ b b)", "(* b b)"}) g.unite(d, g.add_expr(term(more)));
  EXPECT_EQ(search(), before);
}

TEST(Runner, SaturatesAndReportsTheReason) {
  Runner<Math, Fold> r;
  r.with_expr(term("(* (+ x 0) 1)")).run(ring_rules());
  ASSERT_TRUE(r.stop_reason);
  EXPECT_EQ(*r.stop_reason, StopReason::Saturated);
  Id x = *r.egraph.lookup(Math{Math::Sym, 'x'});
  Id zero = *r.egraph.lookup(Math{Math::Num, 0});
  EXPECT_EQ(r.egraph.lookup(Math{Math::Add, 0, {x, zero}}), std::optional<Id>(r.egraph.find(r.roots[0])));
  EXPECT_STREQ(stop_reason_text(*r.stop_reason), "saturated");
}

TEST(Runner, ConditionVetsEachMatch) {
  // a * b => b only where a folds to 1; the condition reads the analysis.
  auto is_one = [](const Graph& g, Id, const Subst& s) { return g[s[0]].data == std::optional<std::int64_t>(1); };
  std::vector<Rule> rules;
  rules.push_back(rule("unit", "(* ?a ?b)", "?b", is_one));
  Runner<Math, Fold> r;
  r.with_expr(term("(* (+ 0 1) y)")).with_expr(term("(* 2 z)")).run(rules);
  EXPECT_EQ(r.egraph.find(r.roots[0]), *r.egraph.lookup(Math{Math::Sym, 'y'}));
  EXPECT_NE(r.egraph.find(r.roots[1]), *r.egraph.lookup(Math{Math::Sym, 'z'}));
}

TEST(Runner, IterationAndNodeLimits) {
  Runner<Math, Fold> by_iter;
  by_iter.with_iter_limit(2).with_expr(term("(+ a (+ b (+ c (+ d e))))")).run(ring_rules());
  EXPECT_EQ(by_iter.stop_reason, StopReason::IterationLimit);
  EXPECT_EQ(by_iter.iterations.size(), 2u);

  Runner<Math, Fold> by_nodes;
  by_nodes.with_node_limit(200).with_expr(term("(+ a (+ b (+ c (+ d (+ e (+ f g))))))")).run(ring_rules());
  EXPECT_EQ(by_nodes.stop_reason, StopReason::NodeLimit);
  EXPECT_GT(by_nodes.egraph.node_count(), 200u);
  EXPECT_TRUE(by_nodes.egraph.is_clean());
}

TEST(Runner, RunsAreDeterministic) {
  auto run = [] {
    Runner<Math, Fold> r;
    r.with_node_limit(3000).with_expr(term("(+ (* a 1) (+ b (+ c (+ d (+ e f)))))")).run(ring_rules());
    std::vector<std::size_t> shape;
    for (const Iteration& it : r.iterations) shape.insert(shape.end(), {it.nodes, it.classes, it.applied});
    for (Id id : r.egraph.class_ids()) shape.push_back(r.egraph[id].nodes.size());
    return shape;
  };
  EXPECT_EQ(run(), run());
}

// Fold, telling the graph which classes modify leaves alone: an applier's
// new root node whose record is such is entered straight into the matched
// class (EGraph::add_united) instead of into a class of its own united
// with it.
struct InertFold : Fold {
  bool inert(const Data& d) const { return !d; }
};

// Everything a run builds: iterations, and each class's id, nodes in order
// and record.
template <class N>
std::vector<std::int64_t> saturated_graph() {
  std::vector<Rewrite<Math, N>> rules;
  for (auto [lhs, rhs] : {std::pair{"(+ ?a ?b)", "(+ ?b ?a)"}, {"(* ?a ?b)", "(* ?b ?a)"},
                          {"(+ (+ ?a ?b) ?c)", "(+ ?a (+ ?b ?c))"}, {"(* ?a (+ ?b ?c))", "(+ (* ?a ?b) (* ?a ?c))"},
                          {"(* ?a 1)", "?a"}})
    rules.push_back(std::move(Rewrite<Math, N>::parse(lhs, lhs, rhs)).value());
  Runner<Math, N> r;
  r.with_node_limit(2000).with_expr(term("(* (+ a (* b 3)) (+ (* 2 c) (+ 1 a)))")).run(rules);
  std::vector<std::int64_t> out;
  for (const Iteration& it : r.iterations)
    for (std::size_t x : {it.nodes, it.classes, it.applied, it.rebuild_unions}) out.push_back(static_cast<std::int64_t>(x));
  for (Id id : r.egraph.class_ids()) {
    out.push_back(id);
    for (const Math& n : r.egraph[id].nodes) out.insert(out.end(), {n.kind, n.value, n.kids[0], n.kids[1]});
    out.push_back(r.egraph[id].data.value_or(-1));
  }
  return out;
}

TEST(Runner, ARootEnteredStraightIntoTheMatchedClassBuildsTheSameGraph) {
  const auto united = saturated_graph<Fold>();
  EXPECT_GT(united.size(), 2000u);
  EXPECT_EQ(saturated_graph<InertFold>(), united);
}

// Everything a graph holds: each class's id, nodes in order and record.
std::vector<std::int64_t> graph_shape(const Graph& g) {
  std::vector<std::int64_t> out;
  for (Id id : g.class_ids()) {
    out.push_back(id);
    for (const Math& n : g[id].nodes) out.insert(out.end(), {n.kind, n.value, n.kids[0], n.kids[1]});
    out.push_back(g[id].data.value_or(-1));
  }
  return out;
}

// Applying a rule's matches builds what adding each match's term, node by
// node, and uniting its root with the matched class builds: appliers whose
// leaves (numbers, symbols, some absent from the graph until a match adds
// them, one a root) recur in every match.
TEST(Rewrite, ApplyBuildsWhatAddingEachTermAndUnitingBuilds) {
  std::vector<Rule> rules;
  for (auto [lhs, rhs] : {std::pair{"(+ ?a ?b)", "(+ ?b ?a)"}, {"(+ (+ ?a ?b) ?c)", "(+ ?a (+ ?b ?c))"},
                          {"(* ?a ?b)", "(* ?b (* ?a 1))"}, {"(+ ?a ?b)", "(- (- (+ ?a (+ ?b (* q 0)))))"},
                          {"(- ?a)", "(* -1 ?a)"}, {"(* ?a 0)", "0"}, {"(+ ?a (- ?a))", "0"}})
    rules.push_back(rule(lhs, lhs, rhs));
  Graph applied, added;
  for (Graph* g : {&applied, &added}) {
    g->add_expr(term("(+ (+ (* x (- y)) w) (+ 2 (+ (- (* x 3)) (* y v))))"));
    g->rebuild();
  }
  SearchMatches matches;
  for (int iteration = 0; iteration < 4; ++iteration) {
    for (const Rule& r : rules) {
      r.search(applied, matches, static_cast<std::size_t>(-1), true);
      const std::size_t changed = r.apply(applied, matches);
      r.search(added, matches, static_cast<std::size_t>(-1), true);
      std::size_t expected = 0;
      std::size_t k = 0;
      for (const auto& [eclass, end] : matches.groups) {
        for (; k < end; ++k) {
          const Subst s = matches[k];
          std::vector<Id> ids;
          for (const auto& e : r.applier().entries()) {
            if (const Var* v = std::get_if<Var>(&e)) {
              ids.push_back(s[*v]);
              continue;
            }
            Math n = std::get<Math>(e);
            for (Id& child : n.children_mut()) child = ids[child];
            ids.push_back(added.add(n));
          }
          expected += added.unite(ids.back(), eclass);
        }
      }
      EXPECT_EQ(changed, expected) << r.name();
      ASSERT_EQ(graph_shape(applied), graph_shape(added)) << r.name();
    }
    applied.rebuild();
    added.rebuild();
  }
  EXPECT_GT(applied.node_count(), 100u);
}

TEST(Scheduler, BansARuleOverItsMatchLimit) {
  BackoffScheduler s(2, 3);
  EXPECT_TRUE(s.admit(0, "r", 2));
  EXPECT_FALSE(s.admit(0, "r", 3));  // banned for 3 << 1 iterations, allowance now 4
  EXPECT_FALSE(s.can_search(5, "r"));
  EXPECT_TRUE(s.can_search(6, "r"));
  EXPECT_EQ(s.threshold("r"), 4u);
  s.lift_bans(1);
  EXPECT_TRUE(s.can_search(1, "r"));

  // In a run, a banned rule does not end it as saturated.
  Runner<Math, Fold> r;
  r.with_scheduler(BackoffScheduler(1, 1)).with_expr(term("(+ (+ a b) (+ c d))")).run(ring_rules());
  EXPECT_EQ(r.stop_reason, StopReason::Saturated);
  EXPECT_GT(r.scheduler.times_banned("add-comm"), 0u);
  // Saturated: the root holds a sum for each ordered split of the four
  // leaves into two non-empty groups, 2^4 - 2 of them.
  EXPECT_EQ(r.egraph[r.roots[0]].nodes.size(), 14u);
}

// The detector's terms of a one-hot sum and its variants, an explicit
// 40-term sum and small constraints.
std::vector<tw::ast::FlatTerm> detector_terms() {
  using namespace tw;
  auto must = [](auto r) {
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  };
  auto constraint = [&](ConstraintSense sense, Expression left, Expression right) {
    return ast::into_detector_term(must(PyConstraint::try_new("c", sense, std::move(left), std::move(right), {})));
  };
  Expression n = Expression(
      must(Placeholder::try_new("N", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt)));
  Expression i = Expression(Rc<Element>::make("i", Set(must(Range::try_new(Expression::integer(0), n))),
                                              std::nullopt, std::nullopt));
  Expression x = Expression(DecisionVar::binary("x", {n}));
  Expression sum = must(ReductionOp::try_new(ReductionOpKind::Sum, i, std::nullopt,
                                             Expression(must(Subscript::try_new(x, {i})))));
  Expression one = Expression::integer(1);
  Expression x40 = Expression(DecisionVar::binary("x", {Expression::integer(40)}));
  std::vector<Expression> terms;
  for (int k = 0; k < 40; ++k) terms.push_back(Expression(must(Subscript::try_new(x40, {Expression::integer(k)}))));
  Expression a = Expression(DecisionVar::binary("a", {})), b = Expression(DecisionVar::binary("b", {}));
  return {
      constraint(ConstraintSense::Equal, sum, one),
      constraint(ConstraintSense::Equal, one, sum),
      constraint(ConstraintSense::Equal, sub(sum, one), Expression::integer(0)),
      constraint(ConstraintSense::LessThanEq, sum, one),
      constraint(ConstraintSense::Equal, add(a, b), one),
      constraint(ConstraintSense::LessThanEq, mul(Expression::integer(2), a), one),
      constraint(ConstraintSense::Equal, Expression(CommutativeOp::add(terms)), one),
  };
}

TEST(EGraph, DetectorRunsLeaveListsAsSortingThemAfreshDoes) {
  // The detector's rules on its terms: all of them, then random subsets
  // with small node limits and rebuilds stopped early.
  const auto& all = tw::ast::detector_rules();
  const auto inputs = detector_terms();
  for (std::size_t t = 0; t < inputs.size(); ++t) {
    for (std::uint32_t seed = 0; seed < 3; ++seed) {
      std::mt19937 rng(seed * 7919 + static_cast<std::uint32_t>(t));
      std::vector<tw::ast::DetectorRewrite> rules;
      for (const auto& r : all)
        if (seed == 0 || rng() % 3 != 0) rules.push_back(r);
      EGraph<tw::ast::DetectorTerm, tw::ast::TermAnalysis> g;
      g.add_expr(inputs[t]);
      saturate_checking_rebuilds(g, rules, seed == 0 ? 2500 : 300 + rng() % 700, 30, seed == 0 ? nullptr : &rng,
                                 "term " + std::to_string(t) + ", seed " + std::to_string(seed));
    }
  }
}

}  // namespace
