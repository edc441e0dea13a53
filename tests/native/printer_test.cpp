/*
 * Checks the text the printer gives for expression and condition trees in its str, repr and LaTeX
 * modes. Each test builds a table of Case rows, and check renders every row through the entry that
 * row names and compares the result with its expected string. The rows cover where parentheses go,
 * how signs fold into sums and products, how leaves and reductions print and how logical chains
 * flatten. The last tests render a 100,000-term sum and million-level chains, then check the
 * length and the ends of the text.
 */
#include "print/printer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "model_nodes.hpp"

namespace {

using namespace tw_test;
using tw::ComparisonOpKind;
using tw::DecisionVarKind;
using tw::LogicalOpKind;
using tw::PrintMode;
using tw::TreeRef;
using tw::UnaryOpKind;

// One-letter aliases for the three modes, so each case row fits on a line.
constexpr PrintMode S = PrintMode::Str;
constexpr PrintMode R = PrintMode::Repr;
constexpr PrintMode L = PrintMode::Latex;

// Which entry a case prints through.
enum class Via { Own, Expression };

// An expression or a condition.
struct Value {
  // The two converting constructors are implicit, so a case row can list an Expression or a
  // ConditionalExpr directly as its value.
  Value(Expression e) : held(std::move(e)) {}
  Value(ConditionalExpr c) : held(std::move(c)) {}
  const TreeRef& ref() const {
    // Variant index 0 holds the Expression. The cast gives both arms of the conditional operator
    // the same reference type, so either alternative comes back as the TreeRef that the render
    // functions take.
    return held.index() == 0 ? static_cast<const TreeRef&>(std::get<0>(held)) : std::get<1>(held);
  }
  std::variant<Expression, ConditionalExpr> held;
};

// One table row: a label shown on failure, the tree to print, the mode, the exact text expected
// and the entry to print through.
struct Case {
  const char* label;
  Value value;
  PrintMode mode;
  std::string expected;
  // Defaults to the printer's own entry, so only rows that exercise render_expression have to name
  // Via::Expression.
  Via via = Via::Own;
};

// Shared leaves for the tests. xs and ys are one-dimensional placeholders (ndim 1, as their repr
// shows), and x_i and y_i index them by the element i.
struct Fixture {
  Expression x = placeholder("x");
  Expression y = placeholder("y");
  Expression z = placeholder("z");
  Expression N = placeholder("N");
  Expression xs = placeholder("x", 1);
  Expression ys = placeholder("y", 1);
  // i belongs to the half-open range from 0 to N. The reduction rows print this as "[0..N)" in str
  // and as an upper limit of N - 1 in LaTeX.
  Expression i = element("i", I(0), N);
  Expression x_i = subscript(xs, {i});
  Expression y_i = subscript(ys, {i});
};

// Runs every row even after a failure, and tags each failed EXPECT_EQ with the row's label so the
// failing row can be found.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const TreeRef& v = c.value.ref();
    // The Expression entry differs from the own entry in the rows below. It wraps a top-level
    // power or modulo in parentheses, "(x ** 2)" against "x ** 2", and it uses an array length's
    // user LaTeX ("n") where the own entry prints \mathrm{len}.
    std::string got = c.via == Via::Own ? tw::render(v, c.mode) : tw::render_expression(v, c.mode);
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

// A power's base takes parentheses when it is a sum, product or power, but its exponent does not.
// In LaTeX the exponent's braces group it, and a negative exponent is written as (-1). A modulo
// takes parentheses inside a product or another modulo but not inside a sum. A user LaTeX string
// replaces its whole subtree, so no parentheses are added around it, and str mode ignores it.
TEST(Printer, Parentheses) {
  Fixture f;
  Expression& x = f.x;
  Expression& y = f.y;
  Expression& z = f.z;
  // x2 is reused both as a whole value and as a nested operand, so the same node is checked in
  // both positions.
  Expression x2 = pow(x, I(2));
  check({
      {"power, own entry", x2, S, "x ** 2"},
      {"power, Expression entry", x2, S, "(x ** 2)", Via::Expression},
      {"modulo, Expression entry", mod(x, I(3)), L, "\\left(x \\bmod 3\\right)", Via::Expression},
      {"sum, Expression entry", tw::add(x, y), S, "x + y", Via::Expression},
      {"sum to a power", pow(tw::add(x, y), I(2)), S, "(x + y) ** 2"},
      {"sum to a power, latex", pow(tw::add(x, y), I(2)), L, "\\left(x + y\\right)^{2}"},
      {"power of a sum", pow(x, tw::add(y, z)), S, "x ** (y + z)"},
      {"power of a sum, latex", pow(x, tw::add(y, z)), L, "x^{y + z}"},
      {"power of a power", pow(x2, I(3)), S, "(x ** 2) ** 3"},
      {"power of a power, latex", pow(x2, I(3)), L, "\\left(x^{2}\\right)^{3}"},
      {"sum times z", tw::mul(tw::add(x, y), z), S, "(x + y) * z"},
      {"product plus z", tw::add(tw::mul(x, y), z), S, "x * y + z"},
      {"modulo times y", tw::mul(mod(x, I(3)), y), S, "(x % 3) * y"},
      {"modulo plus y", tw::add(mod(x, I(3)), y), S, "x % 3 + y"},
      {"modulo of a modulo", mod(mod(x, I(3)), I(2)), S, "(x % 3) % 2"},
      {"product to a power", pow(tw::mul(x, y), I(2)), S, "(x * y) ** 2"},
      {"power in a product", tw::mul(x, pow(y, I(-1))), S, "x * y ** -1"},
      {"negative exponent, latex", tw::mul(x, pow(y, I(-1))), L, "x \\cdot y^{(-1)}"},
      {"abs of a sum", unary(UnaryOpKind::Abs, tw::add(x, y)), S, "|x + y|"},
      {"abs of a sum, repr", unary(UnaryOpKind::Abs, x), R, "abs(Placeholder(name='x', ndim=0))"},
      {"abs of a sum, latex", unary(UnaryOpKind::Abs, tw::add(x, y)), L, "\\left| x + y \\right|"},
      {"ln of a sum", unary(UnaryOpKind::Ln, tw::add(x, y)), S, "ln(x + y)"},
      {"ln of a sum, latex", unary(UnaryOpKind::Ln, tw::add(x, y)), L, "\\ln \\left(x + y\\right)"},
      {"log2 of a product, latex", unary(UnaryOpKind::Log2, tw::mul(x, y)), L, "\\log_{2} \\left(x \\cdot y\\right)"},
      {"ceil of a product, latex", unary(UnaryOpKind::Ceil, tw::mul(x, y)), L,
       "\\left\\lceil x \\cdot y \\right\\rceil"},
      {"floor, latex", unary(UnaryOpKind::Floor, x), L, "\\left\\lfloor x \\right\\rfloor"},
      {"log10 of a power, latex", unary(UnaryOpKind::Log10, x2), L, "\\log_{10} \\left(x^{2}\\right)"},
      {"min and max", max_of({tw::add(x, y), min_of({x, I(2)})}), S, "max(x + y, min(x, 2))"},
      {"max, latex", max_of({x, tw::mul(x, y)}), L, "\\max\\left(x, x \\cdot y\\right)"},
      {"user latex where parentheses are due", tw::mul(with_user_latex(tw::add(x, y), "S"), z), L, "S \\cdot z"},
      {"user latex ignored in str", tw::mul(with_user_latex(tw::add(x, y), "S"), z), S, "(x + y) * z"},
      {"user latex at the Expression entry", with_user_latex(x2, "Q"), L, "Q", Via::Expression},
  });
}

// A negative literal that ends a sum folds into " - 3". A coefficient of -1 (integer or float)
// prints as "- x". A coefficient of -2 prints as "-2 * x" in str but as "(-2) \cdot x" in LaTeX,
// and a lone negative float is parenthesised in LaTeX. The float rows show that the output has no
// exponent notation and keeps the sign of negative zero.
TEST(Printer, SignsInSumsAndProducts) {
  Fixture f;
  Expression& x = f.x;
  Expression& y = f.y;
  check({
      {"trailing negative literal", tw::add(tw::add(x, y), I(-3)), S, "x + y - 3"},
      {"trailing negative float", tw::add(x, F(-2.5)), S, "x - 2.5"},
      {"trailing negative float, latex", tw::add(x, F(-2.5)), L, "x - 2.5"},
      {"trailing negative literal, repr", tw::add(x, I(-3)), R, "Placeholder(name='x', ndim=0) + NumberLit(value=-3)"},
      {"lone negative float, latex", F(-2.5), L, "(-2.5)"},
      {"difference", tw::sub(x, y), S, "x - y"},
      {"difference, latex", tw::sub(x, y), L, "x - y"},
      {"difference, repr", tw::sub(x, y), R, "Placeholder(name='x', ndim=0) - Placeholder(name='y', ndim=0)"},
      {"negative coefficient", tw::sub(x, tw::mul(I(2), y)), S, "x - 2 * y"},
      {"negative coefficient, latex", tw::sub(x, tw::mul(I(2), y)), L, "x - 2 \\cdot y"},
      {"negative coefficient, repr", tw::add(x, tw::mul(I(-2), y)), R,
       "Placeholder(name='x', ndim=0) + NumberLit(value=-2) * Placeholder(name='y', ndim=0)"},
      {"negative first term", tw::add(tw::mul(I(-2), x), y), S, "- 2 * x + y"},
      {"negated sum inside a product", tw::sub(x, tw::mul(F(1.5), tw::mul(y, tw::add(x, y)))), S,
       "x - 1.5 * y * (x + y)"},
      {"minus one times x", tw::mul(I(-1), x), S, "- x"},
      {"minus one point zero times x", tw::mul(F(-1.0), x), L, "- x"},
      {"minus two times x", tw::mul(I(-2), x), S, "-2 * x"},
      {"minus two times x, latex", tw::mul(I(-2), x), L, "(-2) \\cdot x"},
      {"user latex term in a sum", tw::add(x, with_user_latex(tw::mul(I(-2), y), "T")), L, "x + T"},
      {"negative zero float", F(-0.0), S, "-0"},
      {"big float", F(1e20), S, "100000000000000000000"},
      {"small float", F(1e-7), S, "0.0000001"},
      {"infinity, repr", F(std::numeric_limits<double>::infinity()), R, "NumberLit(value=inf)"},
  });
}

// repr lists every field a leaf was built with. LaTeX prints a leaf's user LaTeX when it has one,
// otherwise its name, while str always prints the name.
TEST(Printer, Leaves) {
  Fixture f;
  Expression a = placeholder("a", 2);
  // The arguments after the name are ndim, LaTeX and description, matching the field order in the
  // expected repr.
  Expression p = placeholder("p", 1, "\\alpha", "weights");
  // A subscript that carries its own LaTeX: it prints whole as \hat{x} in LaTeX through either
  // entry, but as x[i] in str.
  Expression sub_x = with_user_latex(subscript(f.xs, {f.i}), "\\hat{x}");
  Expression v = decision_var(DecisionVarKind::Integer, "v", {f.N}, I(0), I(10));
  // A semi-continuous variable whose bounds are arrays: a one-dimensional placeholder below and a
  // subscript above. The repr writes both bounds in full, including the nested element.
  Expression w = decision_var(DecisionVarKind::SemiContinuous, "w", {}, placeholder("L", 1), subscript(a, {f.i}));
  check({
      {"placeholder", p, S, "p"},
      {"placeholder repr", p, R, "Placeholder(name='p', ndim=1, latex='\\alpha', description='weights')"},
      {"placeholder latex", p, L, "\\alpha"},
      {"element", f.i, S, "i"},
      {"element repr", f.i, R, "Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0)))"},
      {"element over a placeholder, repr", element_in("j", a, "J"), R,
       "Element(name='j', belong_to=Placeholder(name='a', ndim=2), latex='J')"},
      {"element latex", element_in("j", a, "J"), L, "J"},
      {"binary variable repr", binary_var("b", {f.N, I(3)}), R,
       "BinaryVar(name='b', shape=[Placeholder(name='N', ndim=0), NumberLit(value=3)])"},
      {"integer variable repr", v, R,
       "IntegerVar(name='v', shape=[Placeholder(name='N', ndim=0)], lower_bound=NumberLit(value=0), "
       "upper_bound=NumberLit(value=10))"},
      {"array bounds repr", w, R,
       "SemiContinuousVar(name='w', shape=[], lower_bound=Placeholder(name='L', ndim=1), "
       "upper_bound=Placeholder(name='a', ndim=2)[Element(name='i', belong_to=(NumberLit(value=0), "
       "Placeholder(name='N', ndim=0)))])"},
      {"variable latex", with_user_latex(v, "\\nu"), L, "\\nu"},
      {"variable str", v, S, "v"},
      {"subscript", subscript(a, {f.i, tw::add(f.i, I(1))}), S, "a[i, i + 1]"},
      {"subscript latex", subscript(a, {f.i, I(1)}), L, "a_{i, 1}"},
      {"subscript own latex", sub_x, L, "\\hat{x}"},
      {"subscript own latex, Expression entry", sub_x, L, "\\hat{x}", Via::Expression},
      {"subscript own latex not in str", sub_x, S, "x[i]"},
      {"subscript of a variable with user latex", subscript(with_user_latex(f.xs, "X"), {f.i}), L, "X_{i}"},
      {"array length", array_length(a, 1), S, "len(a, 1)"},
      {"array length repr", array_length(a, 0, "n", "rows"), R,
       "ArrayLength(array=Placeholder(name='a', ndim=2), axis=0, latex='n', description='rows')"},
      {"array length latex", array_length(subscript(a, {f.i}), 0), L, "\\mathrm{len}\\left(a_{i}, 0\\right)"},
      {"array length user latex, own entry", array_length(a, 0, "n"), L, "\\mathrm{len}\\left(a, 0\\right)"},
      {"array length user latex, Expression entry", array_length(a, 0, "n"), L, "n", Via::Expression},
  });
}

// In str a reduction prints as "sum(i in [0..N), body)". In LaTeX a range element gives \sum_{i =
// 0}^{N - 1}, so an upper bound of 5 becomes 4. A condition is stacked under the index with
// \substack. An element over a placeholder or subscript prints with \in.
TEST(Printer, Reductions) {
  Fixture f;
  // V carries the LaTeX \mathcal{V} so the rows can show that the set under \sum is printed by its
  // name V, not by this LaTeX.
  Expression V = placeholder("V", 1, "\\mathcal{V}");
  Expression v = element_in("v", V);
  Expression a = placeholder("a", 2);
  // j ranges over the row a[i] of a two-dimensional placeholder, giving the "j in a[i]" and "j \in
  // a_{i}" forms.
  Expression j = element_in("j", subscript(a, {f.i}));
  ConditionalExpr ne2 = compare(ComparisonOpKind::NotEqual, f.i, I(2));
  // A condition whose left side is a sum, which str mode parenthesises after "s.t." inside the
  // reduction.
  ConditionalExpr sum_cond = compare(ComparisonOpKind::Equal, tw::add(f.x_i, I(1)), I(2));
  Expression over_range = sum_over(f.i, f.x_i);
  check({
      {"over a range", over_range, S, "sum(i in [0..N), x[i])"},
      {"over a range, latex", over_range, L, "\\sum_{i = 0}^{N - 1} x_{i}"},
      {"over a range with a condition, latex", sum_over(f.i, f.x_i, ne2), L,
       "\\sum_{\\substack{i = 0\\\\i \\neq 2}}^{N - 1} x_{i}"},
      {"sum operand parenthesised", sum_over(f.i, tw::add(f.x_i, f.y_i)), S, "sum(i in [0..N), (x[i] + y[i]))"},
      {"condition sides parenthesised", sum_over(f.i, f.x_i, sum_cond), S,
       "sum(i in [0..N) s.t. (x[i] + 1) == 2, x[i])"},
      {"literal range, latex", sum_over(element("k", I(1), I(5)), f.x), L, "\\sum_{k = 1}^{4} x"},
      {"over a placeholder", prod_over(v, v), S, "prod(v in V, v)"},
      {"over a placeholder, latex: the name, not its latex", sum_over(v, v), L, "\\sum_{v \\in V} v"},
      {"over a placeholder with a condition, latex", sum_over(v, v, compare(ComparisonOpKind::LessThan, v, I(3))), L,
       "\\sum_{\\substack{v \\in V\\\\v < 3}} v"},
      {"over a subscript", prod_over(j, j), S, "prod(j in a[i], j)"},
      {"over a subscript, latex", prod_over(j, j), L, "\\prod_{j \\in a_{i}} j"},
      {"repr", sum_over(f.i, f.x, ne2), R,
       "sum(Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0))), "
       "Element(name='i', belong_to=(NumberLit(value=0), Placeholder(name='N', ndim=0))) != NumberLit(value=2), "
       "Placeholder(name='x', ndim=0))"},
      {"reduction to a power", pow(over_range, I(2)), S, "(sum(i in [0..N), x[i])) ** 2"},
      {"reduction in a product", tw::mul(over_range, f.y), S, "sum(i in [0..N), x[i]) * y"},
      {"reduction in a ln, latex", unary(UnaryOpKind::Ln, over_range), L,
       "\\ln \\left(\\sum_{i = 0}^{N - 1} x_{i}\\right)"},
  });
}

// Comparisons print ==, != and <= style operators in str, and =, \neq, \leq, \geq in LaTeX.
// Logical terms are joined with and/or/xor, or \land/\lor/\oplus, and a nested logical prints flat
// with no parentheses. A logical with no terms prints as the empty string.
TEST(Printer, Conditions) {
  Expression a = placeholder("a");
  Expression b = placeholder("b");
  ConditionalExpr lt = compare(ComparisonOpKind::LessThan, a, b);
  ConditionalExpr eq = compare(ComparisonOpKind::Equal, tw::add(b, I(1)), I(1));
  // The second xor operand carries the user LaTeX \phi, yet the expected LaTeX prints it as a < b,
  // in line with the row showing that a comparison ignores its user LaTeX.
  ConditionalExpr nested =
      logical(LogicalOpKind::Xor, {logical(LogicalOpKind::Or, {lt, eq}), with_user_latex(lt, "\\phi")});
  check({
      {"comparison", eq, S, "b + 1 == 1"},
      {"comparison latex", eq, L, "b + 1 = 1"},
      {"comparison latex ignores its user latex", with_user_latex(eq, "E"), L, "b + 1 = 1"},
      {"kinds, latex", compare(ComparisonOpKind::GreaterThanEqual, a, b), L, "a \\geq b"},
      {"le", compare(ComparisonOpKind::LessThanEqual, a, b), L, "a \\leq b"},
      {"gt", compare(ComparisonOpKind::GreaterThan, a, b), S, "a > b"},
      {"ne", compare(ComparisonOpKind::NotEqual, a, b), S, "a != b"},
      {"and", logical(LogicalOpKind::And, {lt, eq}), S, "a < b and b + 1 == 1"},
      {"and, repr", logical(LogicalOpKind::And, {lt, eq}), R,
       "Placeholder(name='a', ndim=0) < Placeholder(name='b', ndim=0) & "
       "Placeholder(name='b', ndim=0) + NumberLit(value=1) == NumberLit(value=1)"},
      {"and, latex", logical(LogicalOpKind::And, {lt, eq}), L, "a < b \\land b + 1 = 1"},
      {"nested flat", nested, S, "a < b or b + 1 == 1 xor a < b"},
      {"nested flat, repr",
       logical(LogicalOpKind::Or, {lt, logical(LogicalOpKind::Xor, {lt, lt})}), R,
       "Placeholder(name='a', ndim=0) < Placeholder(name='b', ndim=0) | "
       "Placeholder(name='a', ndim=0) < Placeholder(name='b', ndim=0) ^ "
       "Placeholder(name='a', ndim=0) < Placeholder(name='b', ndim=0)"},
      {"nested, latex", nested, L, "a < b \\lor b + 1 = 1 \\oplus a < b"},
      {"no terms", logical(LogicalOpKind::And, {}), S, ""},
      {"condition through the Expression entry", lt, S, "a < b", Via::Expression},
  });
}

// range_text prints a half-open "[lo..hi)" in str and a tuple of reprs in repr mode, and in repr a
// power bound gets its own parentheses.
TEST(Printer, RangeTexts) {
  Expression N = placeholder("N");
  EXPECT_EQ(tw::range_text(I(0), I(10), S), "[0..10)");
  EXPECT_EQ(tw::range_text(I(0), I(10), R), "(NumberLit(value=0), NumberLit(value=10))");
  EXPECT_EQ(tw::range_text(I(1), tw::add(N, I(1)), S), "[1..N + 1)");
  EXPECT_EQ(tw::range_text(I(1), pow(N, I(2)), R),
            "(NumberLit(value=1), (Placeholder(name='N', ndim=0) ** NumberLit(value=2)))");
}

// Builds a left-nested sum of 100,000 terms and renders it in str mode, then checks the text's
// start and its exact length.
TEST(Printer, LongSumInOnePass) {
  constexpr int kTerms = 100'000;
  Expression x = placeholder("x");
  // The first term is -1 * x, so the text opens with the folded "- x".
  Expression s = tw::mul(I(-1), x);
  // Odd k adds x, giving " + x" (4 chars). Even k adds -3 * x, which folds to " - 3 * x" (8
  // chars).
  for (int k = 1; k < kTerms; ++k) s = tw::add(s, k % 2 ? x : tw::mul(I(-3), x));
  std::string text = tw::render(s, S);
  EXPECT_EQ(text.substr(0, 22), "- x + x - 3 * x + x - ");
  // k runs over 1..99,999, which is 50,000 odd and 49,999 even values. The length is 3 for "- x",
  // plus 49,999 * 4 + 4 for the odd terms, plus 49,999 * 8 for the even terms, which is 599,995.
  EXPECT_EQ(text.size(), 3 + (kTerms - 1) / 2 * 4 + (kTerms - 1) / 2 * 8 + (kTerms - 1) % 2 * 4);
}

TEST(Printer, MillionLevelChains) {
  constexpr int kDepth = 1'000'000;
  Expression a = placeholder("a");
  ConditionalExpr chain = compare(ComparisonOpKind::Equal, a, I(0));
  // Each level ANDs the previous chain with a < 1. Since logical chains print flat, the text is "a
  // == 0" (6 chars) followed by one " and a < 1" (10 chars) per level.
  for (int k = 0; k < kDepth; ++k) chain = logical(LogicalOpKind::And, {chain, compare(ComparisonOpKind::LessThan, a, I(1))});
  std::string text = tw::render(chain, S);
  EXPECT_EQ(text.size(), 6 + static_cast<std::size_t>(kDepth) * 10);
  EXPECT_EQ(text.substr(0, 20), "a == 0 and a < 1 and");

  // Each level here also pushes a parenthesis entry.
  Expression nested = a;
  // Builds 100,000 levels of ln(previous + 1). In LaTeX every ln wraps its sum in \left( ...
  // \right), so the parentheses nest as deep as the tree.
  for (int k = 0; k < kDepth / 10; ++k) nested = unary(UnaryOpKind::Ln, tw::add(nested, I(1)));
  std::string latex = tw::render(nested, L);
  EXPECT_EQ(latex.substr(0, 16), "\\ln \\left(\\ln \\l");
  // The innermost level, where a is the base operand, must appear intact with its outer " +
  // 1\right)" attached.
  EXPECT_NE(latex.find("\\ln \\left(a + 1\\right) + 1\\right)"), std::string::npos);
  EXPECT_TRUE(latex.ends_with(" + 1\\right) + 1\\right)"));
}

}  // namespace
