#pragma once
// Exact folds of the analysis: each gives the result of an operation on two
// doubles only when that result is the exact real one, and nothing when the
// operation would round (or overflow, or underflow).
//
// The rules are identities of real numbers. A class that folded a rounded
// constant could be united, by a chain of true identities, with a class
// folding a neighbouring double (1/81 reached as (recip 81) and as
// 3 * (1/243)); the smaller constant wins, its leaf joins the class, and
// further rules then equate the literal 0, 1 or 3 of the model with a
// constant that differs from it in its last bits. Exact folds keep every
// folded class equal to its real value, so such chains cannot start.
//
// Results that IEEE arithmetic defines without rounding fold as it gives
// them: 1/0 is +inf, ln(-1) is NaN, inf - inf is NaN, pow(0, -1) is +inf.
//
// Exactness is decided on integers (a finite double is an odd integer times
// a power of two) or by an error-free transformation of one sum, never by
// comparing a result with a second rounded computation, so it does not
// depend on the optimisation level, on contraction into fused
// multiply-adds, or on how exact the C library's pow and log are.
#include <optional>

namespace tw::ast::exact {

std::optional<double> add(double x, double y);
std::optional<double> mul(double x, double y);
std::optional<double> recip(double x);
std::optional<double> pow(double x, double y);
std::optional<double> ln(double x);
std::optional<double> log2(double x);
std::optional<double> log10(double x);

}  // namespace tw::ast::exact
