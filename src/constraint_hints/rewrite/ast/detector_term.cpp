/*
 * Builds and reads detector nodes. A table indexed by kind number gives each operator kind its
 * text and fixed child count, and fixed_arity, op_text and from_op all look kinds up in it.
 * from_op turns an operator text plus child ids into a node, trying operator texts first and then
 * the leaf readers; the quoted-text reader strips the quotes, unescapes the inside and interns the
 * result.
 */
#include "constraint_hints/rewrite/ast/detector_term.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vossel_dataset/src/number.hpp"

namespace tw::ast {

namespace {

struct KindInfo {
  std::string_view text;
  std::uint8_t arity;
};

// Kinds List to Constraint, in declaration order.
constexpr KindInfo kOperators[] = {
    {"list", 0},  {"placeholder", 5}, {"elem", 3}, {"range", 2}, {"subscript", 3}, {"dv", 5}, {"arr-len", 2},
    {"abs", 1},   {"ceil", 1},        {"floor", 1}, {"ln", 1},   {"log10", 1},     {"log2", 1}, {"-", 1},
    {"recip", 1}, {"**", 2},          {"%", 2},     {"+", 2},    {"*", 2},         {"min", 2}, {"max", 2},
    {"sum", 3},   {"prod", 3},        {"cmp", 3},   {"!", 1},    {"&&", 2},        {"||", 2},  {"^", 2},
    {"constraint", 3},
};
// The table is indexed by kind number, so it must hold exactly one entry for each kind before
// Bool, the first leaf kind.
static_assert(std::size(kOperators) == static_cast<std::size_t>(TermKind::Bool));

// Reads the inside of a quoted text: the escapes of a double-quoted
// literal; a bare double quote would end such a literal, so it is refused.
Result<std::string> unescape(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '"') return Error::value("unexpected double quote in string literal");
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has no character to escape, so it is refused.
    if (++i == inner.size()) return Error::value("unterminated escape in string literal");
    switch (inner[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      default:
        return Error::value(std::string("unknown escape \\") + inner[i] + " in string literal");
    }
  }
  return out;
}

}  // namespace

std::size_t fixed_arity(TermKind kind) noexcept {
  // List's table entry is 0, standing for its variable count.
  return is_leaf_kind(kind) ? 0 : kOperators[static_cast<int>(kind)].arity;
}

std::string_view op_text(TermKind kind) noexcept {
  return is_leaf_kind(kind) ? std::string_view() : kOperators[static_cast<int>(kind)].text;
}

DetectorTerm DetectorTerm::op(TermKind kind, std::span<const Id> ids) noexcept {
  DetectorTerm t;
  t.f_.kind = kind;
  // The arity comes from the span, not the table; the inline array holds at most kMaxFixedArity
  // ids.
  t.f_.arity = static_cast<std::uint8_t>(ids.size());
  std::copy(ids.begin(), ids.end(), t.f_.ids.begin());
  return t;
}

DetectorTerm DetectorTerm::list(std::vector<Id> ids) {
  DetectorTerm t;
  // n_list is set first because copy_list is given it as the count; an empty list stores a null
  // pointer.
  t.f_.n_list = static_cast<std::uint32_t>(ids.size());
  t.set_list(copy_list(ids.data(), t.f_.n_list));
  t.f_.kind = TermKind::List;
  return t;
}

DetectorTerm DetectorTerm::number(double value) noexcept {
  DetectorTerm t;
  t.f_.kind = TermKind::Float;
  t.set_float(value);
  return t;
}

Result<DetectorTerm> DetectorTerm::from_op(std::string_view text, std::vector<Id> ids) {
  if (text == "list") return list(std::move(ids));
  // Starts at 1 since "list" was handled above; text and child count must both match, so
  // from_op("+", {3, 4}) gives an Add node while from_op("+", {3}) falls through to the error.
  for (std::size_t k = 1; k < std::size(kOperators); ++k) {
    if (kOperators[k].text == text && kOperators[k].arity == ids.size()) return op(static_cast<TermKind>(k), ids);
  }
  if (ids.empty()) {
    // Leaf readers run only when there are no children, and in a fixed order, so "true" and
    // "false" are taken as truth values before the number reader sees them.
    if (text == "true" || text == "false") return boolean(text == "true");
    if (auto f = vossel::parse_number(text)) return number(*f);
    if (auto t = data_type_from_str(text)) return data_type(*t);
    if (auto k = decision_var_kind_from_str(text)) return dvar_kind(*k);
    if (auto k = comparison_kind_from_str(text)) return comparison_kind(*k);
    if (nothing_from_text(text)) return nothing();
    if (auto s = string_lit_from_text(text)) return string_lit(*s);
  }
  std::string message = "cannot read " + debug_quoted(text) + " as an operator with children [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) message += ", ";
    message += std::to_string(ids[i]);
  }
  return Error::value(message + "]");
}

Result<Symbol> string_lit_from_text(std::string_view text) {
  // At least the two quotes are needed, so a lone quote is refused while two quotes alone read as
  // the empty text.
  if (text.size() < 2) return Error::value("Premature end of string literal: " + debug_quoted(text));
  if (text.front() != '\'') return Error::value("String literal must start with a single quote");
  if (text.back() != '\'') return Error::value("String literal must end with a single quote");
  auto inner = unescape(text.substr(1, text.size() - 2));
  if (!inner) return std::move(inner).error();
  // The unescaped inside is interned and its Symbol returned; for the text 'it\'s' that inside is
  // it's.
  return intern(*inner);
}

Status nothing_from_text(std::string_view text) {
  if (text == "none") return ok_status();
  return Error::value("Expected `none', but got " + debug_quoted(text));
}

}  // namespace tw::ast
