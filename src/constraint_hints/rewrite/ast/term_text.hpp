#pragma once
// The s-expression text of a flat term from its root, in the operator texts
// that patterns are written in: floats in the shortest positional form
// ("0", "2.5", "NaN", "inf"), texts in single quotes, absent parts as
// "none". For tests and debugging; the text reads back as a pattern.
#include <string>

#include "constraint_hints/rewrite/ast/detector_term.hpp"

namespace tw::ast {

std::string term_text(const FlatTerm& term);
// Reads a term text (no pattern variables) into a flat term, children first
// in the order they are written.
Result<FlatTerm> parse_term(std::string_view text);
// The text of one leaf node.
void append_leaf_text(std::string& out, const DetectorTerm& leaf);

}  // namespace tw::ast
