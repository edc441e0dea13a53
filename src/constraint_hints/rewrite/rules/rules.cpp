/*
 * Builds the detector's rewrite rules once, from a fixed table of rule names and searcher and
 * applier texts, and keeps them in table order. A rule may have a guard, which becomes a condition
 * on a match. The guard tests either the folded float value of one or two matched classes, or the
 * type hint of one class. A rule that does not parse stops the program with a message, so the
 * whole table is checked on the first call of detector_rules.
 */
#include "constraint_hints/rewrite/rules/rules.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tw::ast {

namespace {

// Infinity is the unit of min and minus infinity the unit of max; min-unit and max-unit test a
// side against them.
constexpr double kInf = std::numeric_limits<double>::infinity();

// At most two float tests, joined by and (the first checked first), or one
// type test.
struct Guard {
  // A variable name and the test that its class's folded float must pass.
  struct Test {
    const char* var;
    FloatTest test;
  };
  // Only the first n_floats entries are used. A non-null type_var makes the guard a type test, and
  // hint is then the type the class must have.
  std::array<Test, 2> floats{};
  std::size_t n_floats = 0;
  const char* type_var = nullptr;
  TypeHint hint = TypeHint::Any;
};

// No tests, so a rule with this guard has no condition on its matches.
constexpr Guard kNone{};
// One float test, with n_floats set to 1. The value argument matters only for Equal.
constexpr Guard test(const char* var, FloatTest::Op op, double value = 0) {
  return Guard{{Guard::Test{var, FloatTest{op, value}}, Guard::Test{}}, 1};
}
// Keeps only the first float test of each guard, so it is meant for two single-test guards, as in
// recip-mul.
constexpr Guard both(Guard a, Guard b) { return Guard{{a.floats[0], b.floats[0]}, 2}; }
constexpr Guard non_zero(const char* var) { return test(var, FloatTest::Op::NotZero); }
constexpr Guard positive(const char* var) { return test(var, FloatTest::Op::Above0); }
// No float tests. condition_of checks type_var first, so a guard with a type test never also tests
// floats.
constexpr Guard of_type(const char* var, TypeHint hint) { return Guard{{}, 0, var, hint}; }

// The guard's variable names are looked up in the rule's variable table.
struct RuleText {
  const char* name;
  const char* searcher;
  const char* applier;
  Guard guard = kNone;
};

// The order is part of the rule set: rules are searched and applied in it.
const RuleText kRules[] = {
    // Constraints
    {"constr-eq-symm", "(constraint [=] ?a ?b)", "(constraint [=] ?b ?a)"},
    {"constr-le-ge", "(constraint [<=] ?a ?b)", "(constraint [>=] ?b ?a)"},
    {"constr-ge-le", "(constraint [>=] ?a ?b)", "(constraint [<=] ?b ?a)"},
    {"constr-trans", "(constraint ?p (+ ?a ?b) ?c)", "(constraint ?p ?a (+ ?c (- ?b)))"},
    {"constr-cancel-add", "(constraint ?p (+ ?a ?c) (+ ?b ?c))", "(constraint ?p ?a ?b)"},
    {"constr-cancel-mul-eq", "(constraint [=] (* ?a ?c) (* ?b ?c))", "(constraint [=] ?a ?b)", non_zero("?c")},
    // Comparisons
    {"comp-eq-symm", "(cmp [=] ?a ?b)", "(cmp [=] ?b ?a)"},
    {"comp-not-le", "(! (cmp [<=] ?a ?b))", "(cmp [>] ?a ?b)"},
    {"comp-not-ge", "(! (cmp [>=] ?a ?b))", "(cmp [<] ?a ?b)"},
    {"comp-not-lt", "(! (cmp [<] ?a ?b))", "(cmp [>=] ?a ?b)"},
    {"comp-not-gt", "(! (cmp [>] ?a ?b))", "(cmp [<=] ?a ?b)"},
    {"comp-le-ge", "(cmp [<=] ?a ?b)", "(cmp [>=] ?b ?a)"},
    {"comp-lt-gt", "(cmp [<] ?a ?b)", "(cmp [>] ?b ?a)"},
    {"comp-ge-le", "(cmp [>=] ?a ?b)", "(cmp [<=] ?b ?a)"},
    {"comp-gt-lt", "(cmp [>] ?a ?b)", "(cmp [<] ?b ?a)"},
    {"comp-trans", "(cmp ?p (+ ?a ?b) ?c)", "(cmp ?p ?a (+ ?c (- ?b)))"},
    {"comp-cancel", "(cmp ?p (+ ?a ?c) (+ ?b ?c))", "(cmp ?p ?a ?b)"},
    // Addition and negation
    {"add-comm", "(+ ?a ?b)", "(+ ?b ?a)"},
    {"add-assoc-r", "(+ (+ ?a ?b) ?c)", "(+ ?a (+ ?b ?c))"},
    {"add-assoc-l", "(+ ?a (+ ?b ?c))", "(+ (+ ?a ?b) ?c)"},
    {"add-zero-r", "(+ ?a 0)", "?a"},
    {"add-zero-l", "(+ 0 ?a)", "?a"},
    {"add-zero-rev", "?a", "(+ ?a 0)", of_type("?a", TypeHint::Scalar)},
    {"add-neg-cancel", "(+ ?a (- ?a))", "0"},
    {"add-neg-cancel-r", "(+ (- ?a) ?a)", "0"},
    {"neg-involutive", "(- (- ?a))", "?a"},
    {"neg-add", "(- (+ ?a ?b))", "(+ (- ?a) (- ?b))"},
    // Multiplication
    {"mul-comm", "(* ?a ?b)", "(* ?b ?a)"},
    {"mul-assoc-r", "(* (* ?a ?b) ?c)", "(* ?a (* ?b ?c))"},
    {"mul-assoc-l", "(* ?a (* ?b ?c))", "(* (* ?a ?b) ?c)"},
    {"mul-one-r", "(* ?a 1)", "?a"},
    {"mul-one-l", "(* 1 ?a)", "?a"},
    {"mul-one-rev", "?a", "(* 1 ?a)", of_type("?a", TypeHint::Scalar)},
    {"mul-minus-one-l", "(* -1 ?a)", "(- ?a)"},
    {"mul-minus-one-l-rev", "(- ?a)", "(* -1 ?a)"},
    {"mul-minus-one-r", "(* ?a -1)", "(- ?a)"},
    {"mul-minus-one-r-rev", "(- ?a)", "(* ?a -1)"},
    {"mul-zero-r", "(* ?a 0)", "0"},
    {"mul-zero-l", "(* 0 ?a)", "0"},
    {"mul-add-r", "(* (+ ?a ?b) ?c)", "(+ (* ?a ?c) (* ?b ?c))"},
    {"mul-add-l", "(* ?a (+ ?b ?c))", "(+ (* ?a ?b) (* ?a ?c))"},
    {"mul-add-rev", "(+ (* ?a ?b) (* ?a ?c))", "(* ?a (+ ?b ?c))"},
    {"mul-neg", "(* ?a (- ?b))", "(- (* ?a ?b))"},
    {"double-add", "(+ ?a ?a)", "(* 2 ?a)"},
    {"square-pow", "(* ?a ?a)", "(** ?a 2)"},
    // Reciprocals
    {"recip-mul", "(recip (* ?a ?b))", "(* (recip ?a) (recip ?b))", both(non_zero("?a"), non_zero("?b"))},
    {"recip-cancel", "(* ?a (recip ?a))", "1", non_zero("?a")},
    {"recip-involutive", "(recip (recip ?a))", "?a", non_zero("?a")},
    {"recip-pow", "(recip ?a)", "(** ?a -1)"},
    {"recip-pow-rev", "(** ?a -1)", "(recip ?a)"},
    // Sums and products over an index
    {"mul-sum", "(* ?c (sum ?i ?p ?x))", "(sum ?i ?p (* ?c ?x))"},
    {"mul-sum-rev", "(sum ?i ?p (* ?c ?x))", "(* ?c (sum ?i ?p ?x))"},
    {"sum-zero", "(sum ?i ?p 0)", "0"},
    {"prod-one", "(prod ?i ?p 1)", "1"},
    {"pow-prod", "(** (prod ?i ?p ?x) ?n)", "(prod ?i ?p (** ?x ?n))"},
    {"pow-prod-rev", "(prod ?i ?p (** ?x ?n))", "(** (prod ?i ?p ?x) ?n)"},
    // Powers
    {"pow-one-r", "(** ?a 1)", "?a"},
    {"pow-one-l", "(** 1 ?x)", "1"},
    {"pow-zero-l", "(** 0 ?a)", "0", positive("?a")},
    {"pow-add", "(** ?a (+ ?b ?c))", "(* (** ?a ?b) (** ?a ?c))", positive("?a")},
    {"pow-add-rev", "(* (** ?a ?b) (** ?a ?c))", "(** ?a (+ ?b ?c))", positive("?a")},
    {"pow-assoc", "(** (** ?a ?b) ?c)", "(** ?a (* ?b ?c))", positive("?a")},
    {"pow-assoc-rev", "(** ?a (* ?b ?c))", "(** (** ?a ?b) ?c)", positive("?a")},
    {"pow-mul", "(** (* ?a ?b) ?c)", "(* (** ?a ?c) (** ?b ?c))", both(positive("?a"), positive("?b"))},
    {"pow-mul-rev", "(* (** ?a ?c) (** ?b ?c))", "(** (* ?a ?b) ?c)", both(positive("?a"), positive("?b"))},
    {"pow-zero-r", "(** ?a 0)", "1", non_zero("?a")},
    // Absolute value, ceiling and floor
    {"abs-idemp", "(abs (abs ?a))", "(abs ?a)"},
    {"abs-positive", "(abs ?a)", "?a", test("?a", FloatTest::Op::AtLeast0)},
    {"abs-neg", "(abs (- ?a))", "(abs ?a)"},
    {"ceil-idemp", "(ceil (ceil ?a))", "(ceil ?a)"},
    {"floor-idemp", "(floor (floor ?a))", "(floor ?a)"},
    // Minimum and maximum
    {"min-unit", "(min ?a ?b)", "?b", test("?a", FloatTest::Op::Equal, kInf)},
    {"min-comm", "(min ?a ?b)", "(min ?b ?a)"},
    {"min-assoc-r", "(min (min ?a ?b) ?c)", "(min ?a (min ?b ?c))"},
    {"min-assoc-l", "(min ?a (min ?b ?c))", "(min (min ?a ?b) ?c)"},
    {"min-idemp", "(min ?a ?a)", "?a"},
    {"max-unit", "(max ?a ?b)", "?b", test("?a", FloatTest::Op::Equal, -kInf)},
    {"max-comm", "(max ?a ?b)", "(max ?b ?a)"},
    {"max-assoc-r", "(max (max ?a ?b) ?c)", "(max ?a (max ?b ?c))"},
    {"max-assoc-l", "(max ?a (max ?b ?c))", "(max (max ?a ?b) ?c)"},
    {"max-idemp", "(max ?a ?a)", "?a"},
    {"min-max", "(min ?a (max ?b ?c))", "(max (min ?a ?b) (min ?a ?c))"},
    {"min-max-rev", "(max (min ?a ?b) (min ?a ?c))", "(min ?a (max ?b ?c))"},
    {"max-min", "(max ?a (min ?b ?c))", "(min (max ?a ?b) (max ?a ?c))"},
    {"max-min-rev", "(min (max ?a ?b) (max ?a ?c))", "(max ?a (min ?b ?c))"},
    {"max-min-absorb", "(max ?a (min ?a ?b))", "?a"},
    {"min-max-absorb", "(min ?a (max ?a ?b))", "?a"},
    // Logic
    {"and-unit", "(&& ?a true)", "?a"},
    {"and-false", "(&& ?a false)", "false"},
    {"and-unit-rev", "?a", "(&& ?a true)", of_type("?a", TypeHint::Bool)},
    {"and-comm", "(&& ?a ?b)", "(&& ?b ?a)"},
    {"and-assoc-r", "(&& (&& ?a ?b) ?c)", "(&& ?a (&& ?b ?c))"},
    {"and-assoc-l", "(&& ?a (&& ?b ?c))", "(&& (&& ?a ?b) ?c)"},
    {"and-idemp", "(&& ?a ?a)", "?a"},
    {"or-unit", "(|| ?a false)", "?a"},
    {"or-true", "(|| ?a true)", "true"},
    {"or-unit-rev", "?a", "(|| ?a false)", of_type("?a", TypeHint::Bool)},
    {"or-comm", "(|| ?a ?b)", "(|| ?b ?a)"},
    {"or-assoc-r", "(|| (|| ?a ?b) ?c)", "(|| ?a (|| ?b ?c))"},
    {"or-assoc-l", "(|| ?a (|| ?b ?c))", "(|| (|| ?a ?b) ?c)"},
    {"or-idemp", "(|| ?a ?a)", "?a"},
    {"and-or", "(&& ?a (|| ?b ?c))", "(|| (&& ?a ?b) (&& ?a ?c))"},
    {"or-and", "(|| ?a (&& ?b ?c))", "(&& (|| ?a ?b) (|| ?a ?c))"},
    {"and-or-absorb", "(&& ?a (|| ?a ?b))", "?a"},
    {"or-and-absorb", "(|| ?a (&& ?a ?b))", "?a"},
    {"xor-unit", "(^ ?a false)", "?a"},
    {"xor-order-2", "(^ ?a ?a)", "false"},
    {"xor-comm", "(^ ?a ?b)", "(^ ?b ?a)"},
    {"xor-assoc", "(^ (^ ?a ?b) ?c)", "(^ ?a (^ ?b ?c))"},
    {"lem", "(|| ?a (! ?a))", "true"},
    {"contradiction", "(&& ?a (! ?a))", "false"},
    {"not-involutive", "(! (! ?a))", "?a"},
    {"de-morgan-and", "(! (&& ?a ?b))", "(|| (! ?a) (! ?b))"},
    {"de-morgan-or", "(! (|| ?a ?b))", "(&& (! ?a) (! ?b))"},
};

// Turns a guard into the engine's match condition and resolves each variable name to its Var once,
// here. An unknown name returns the lookup's error, which make_rules then reports. A float test
// fails when the bound class has no folded float, so only a known constant can pass.
Result<DetectorRewrite::Condition> condition_of(const Guard& guard, const egraph::VarTable& vars) {
  if (guard.type_var) {
    auto v = vars.find(guard.type_var);
    if (!v) return std::move(v).error();
    // Compares the type hint in the analysis data of the class bound to var.
    return DetectorRewrite::Condition([var = *v, hint = guard.hint](const DetectorEGraph& g, Id, const egraph::Subst& s) {
      return g[s[var]].data.type_hint == hint;
    });
  }
  // An unguarded rule gets a default-constructed Condition.
  if (guard.n_floats == 0) return DetectorRewrite::Condition();
  // The tests are captured by value, so the condition needs neither the guard nor the variable
  // table afterwards.
  std::array<std::pair<egraph::Var, FloatTest>, 2> tests{};
  for (std::size_t k = 0; k < guard.n_floats; ++k) {
    auto v = vars.find(guard.floats[k].var);
    if (!v) return std::move(v).error();
    tests[k] = {*v, guard.floats[k].test};
  }
  return DetectorRewrite::Condition([tests, n = guard.n_floats](const DetectorEGraph& g, Id, const egraph::Subst& s) {
    // The tests run in order and stop at the first failure; for recip-mul, ?a is checked before
    // ?b.
    for (std::size_t k = 0; k < n; ++k) {
      std::optional<double> x = g[s[tests[k].first]].data.folded_float();
      if (!x || !tests[k].second.holds(*x)) return false;
    }
    return true;
  });
}

}  // namespace

// NotZero is written as !(x == 0), so NaN passes it while -0.0 fails. Equal, AtLeast0 and Above0
// are all false for NaN.
bool FloatTest::holds(double x) const noexcept {
  switch (op) {
    case Op::Equal: return x == value;
    case Op::AtLeast0: return x >= 0;
    case Op::Above0: return x > 0;
    case Op::NotZero: return !(x == 0);
  }
  // Reached only for an op that is none of the named enumerators.
  return false;
}

// Parses every table row in order, together with its guard. A failure prints the rule name and the
// parse message to stderr, then aborts.
std::vector<DetectorRewrite> make_rules() {
  std::vector<DetectorRewrite> rules;
  rules.reserve(std::size(kRules));
  for (const RuleText& r : kRules) {
    // The callback receives the rule's variable table, so the guard's names resolve to the same
    // variables as the pattern texts.
    auto rule = DetectorRewrite::parse_with(r.name, r.searcher, r.applier,
                                            [&](const egraph::VarTable& vars) { return condition_of(r.guard, vars); });
    if (!rule) {
      std::fprintf(stderr, "tarnwick: rule %s does not parse: %s\n", r.name, rule.error().message.c_str());
      std::abort();
    }
    rules.push_back(std::move(rule).value());
  }
  return rules;
}

const std::vector<DetectorRewrite>& detector_rules() {
  // Built on the first call, which C++ makes run once even if first calls overlap. The vector is
  // never freed, so the reference stays valid during static destruction.
  static const std::vector<DetectorRewrite>* rules = new std::vector<DetectorRewrite>(make_rules());
  return *rules;
}

}  // namespace tw::ast
