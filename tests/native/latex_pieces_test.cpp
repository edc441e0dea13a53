/*
 * Checks three LaTeX text pieces. The first is escaping of TeX special characters. The second is
 * the table row written for a decision variable, with its kind, dimension, description and bounds.
 * The third is the symbol used for a variable when it appears in a problem.
 */
#include <gtest/gtest.h>

#include "model_nodes.hpp"
#include "print/dvar_latex.hpp"
#include "print/util.hpp"

namespace {

using namespace tw_test;
using tw::DecisionVarKind;

TEST(LatexPieces, Escaping) {
  EXPECT_EQ(tw::escape_latex_special_character("a_b%c"), "a\\_b\\%c");
  EXPECT_EQ(tw::escape_latex_special_character("x~y"), "x\\textasciitilde{}y");
  // Multi-byte non-ASCII input is copied byte for byte; only the ASCII specials are escaped.
  EXPECT_EQ(tw::escape_latex_special_character("na\xc3\xafve"), "na\xc3\xafve");
  EXPECT_EQ(tw::escape_latex_special_character("#$&\\^{}"),
            "\\#\\$\\&\\textbackslash{}\\textasciicircum{}\\{\\}");
}

TEST(LatexPieces, DecisionVariableRows) {
  Expression N = placeholder("N");
  Expression U = placeholder("U", 1);
  Expression y = decision_var(DecisionVarKind::Integer, "y", {N}, I(0), U);
  y = with_user_latex(y, "\\mathbf{y}");
  y.mutable_as<tw::DecisionVar>().set_description("count");
  // A variable with no description or bounds yields a single line, so the binary x gives no bound
  // rows.
  EXPECT_EQ(tw::dvar_row_latex(binary_var("x")), "& x & 0\\text{-dim binary variable}\\\\");
  EXPECT_EQ(tw::dvar_row_latex(y),
            "& \\mathbf{y} & 1\\text{-dim integer variable}& \\text{count}\\\\ & & \\text{lower bound: }0 & "
            "\\\\ & & \\text{upper bound: }U & \\\\");

  Expression a = placeholder("a", 2);
  Expression i = element("i", I(0), N);
  Expression w = decision_var(DecisionVarKind::SemiContinuous, "w", {}, pow(N, I(2)),
                              with_user_latex(subscript(a, {i}), "\\bar{a}"));
  // The power bound is wrapped in \left( \right), while the subscripted bound shows its user LaTeX
  // in place of a_{i}.
  EXPECT_EQ(tw::dvar_row_latex(w),
            "& w & 0\\text{-dim semi-continuous variable}\\\\ & & \\text{lower bound: }\\left(N^{2}\\right) & "
            "\\\\ & & \\text{upper bound: }\\bar{a} & \\\\");
  EXPECT_EQ(tw::problem_dvar_latex(subscript(a, {i})), "a_{i}");
  EXPECT_EQ(tw::problem_dvar_latex(placeholder("L", 1, "\\ell")), "\\ell");
  // User LaTeX on a placeholder, or set on any expression, replaces the generated symbol.
  EXPECT_EQ(tw::problem_dvar_latex(with_user_latex(tw::add(N, I(1)), "M")), "M");
}

}  // namespace
