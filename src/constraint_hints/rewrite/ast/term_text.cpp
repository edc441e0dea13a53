/*
 * Converts flat terms to s-expression text and back. term_text walks down from the root with an
 * explicit stack, writing each node's operator and then its children with spaces between them, and
 * append_leaf_text writes each leaf. parse_term takes the s-expression parser's entries in order
 * and adds each one as a node built from its operator text and its child ids.
 */
#include "constraint_hints/rewrite/ast/term_text.hpp"

#include <utility>
#include <vector>

#include "egraph/sexp.hpp"
#include "util/float_text.hpp"

namespace tw::ast {

void append_leaf_text(std::string& out, const DetectorTerm& leaf) {
  switch (leaf.kind()) {
    case TermKind::Bool:
      out += leaf.bool_value() ? "true" : "false";
      return;
    case TermKind::Float:
      append_float_text(out, leaf.float_value());
      return;
    case TermKind::DataType:
      out += data_type_word(leaf.data_type_value());
      return;
    case TermKind::DVarKind:
      out += kind_word(leaf.dvar_kind_value());
      return;
    case TermKind::ComparisonOpKind:
      out += comparison_kind_text(leaf.comparison_kind_value());
      return;
    case TermKind::Nothing:
      out += "none";
      return;
    // A backslash, single quote or double quote gets a backslash before it, so the text it's
    // prints as 'it\'s'.
    case TermKind::StringLit:
      out += '\'';
      for (char c : symbol_text(leaf.symbol())) {
        if (c == '\\' || c == '\'' || c == '"') out += '\\';
        out += c;
      }
      out += '\'';
      return;
    // Any other kind writes nothing here.
    default:
      return;
  }
}

Result<FlatTerm> parse_term(std::string_view text) {
  auto entries = egraph::parse_sexp(text);
  if (!entries) return std::move(entries).error();
  FlatTerm term;
  for (egraph::SexpEntry& e : *entries) {
    auto node = DetectorTerm::from_op(e.text, std::vector<Id>(e.children.begin(), e.children.end()));
    if (!node) return std::move(node).error();
    term.add(std::move(*node));
  }
  return term;
}

std::string term_text(const FlatTerm& term) {
  std::string out;
  if (term.empty()) return out;
  // (node, next child to print); a term may be deep, so no recursion.
  std::vector<std::pair<Id, std::size_t>> stack{{term.root(), 0}};
  while (!stack.empty()) {
    // The reference points into the stack, so it is used only before the emplace_back below, which
    // can reallocate.
    auto& [id, next] = stack.back();
    const DetectorTerm& node = term[id];
    if (node.is_leaf()) {
      append_leaf_text(out, node);
      stack.pop_back();
      continue;
    }
    auto children = node.children();
    // A node with no children passes both checks on its first visit and prints as (op).
    if (next == 0) {
      out += '(';
      out += op_text(node.kind());
    }
    if (next == children.size()) {
      out += ')';
      stack.pop_back();
      continue;
    }
    out += ' ';
    Id child = children[next++];
    stack.emplace_back(child, 0);
  }
  return out;
}

}  // namespace tw::ast
