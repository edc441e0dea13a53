/*
 * Turns s-expression text into a flat list of entries in one left-to-right pass, with a stack of
 * lists still open. A list is moved to the output only when its ')' is read, after all its
 * children. So children always come before their parents and the root comes last. Every error
 * message carries the whole input text.
 */
#include "egraph/sexp.hpp"

#include <cctype>

namespace tw::egraph {

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The end of the atom that starts at `i`.
std::size_t atom_end(std::string_view text, std::size_t i) {
  // A quoted atom skips the character after each backslash; with no closing quote it runs to the
  // end of the text.
  if (text[i] == '\'') {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] != '\'') j += text[j] == '\\' ? 2 : 1;
    return j < text.size() ? j + 1 : text.size();
  }
  std::size_t j = i;
  while (j < text.size() && !is_space(text[j]) && text[j] != '(' && text[j] != ')') ++j;
  return j;
}

Error sexp_error(std::string what, std::string_view text) {
  return Error::value(std::move(what) + " in s-expression " + std::string(text));
}

}  // namespace

Result<std::vector<SexpEntry>> parse_sexp(std::string_view text) {
  std::vector<SexpEntry> out;
  // Lists still open: their operator text (empty until read) and children.
  std::vector<SexpEntry> open;
  bool have_root = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (have_root && open.empty()) return sexp_error("text after the end", text);
    if (c == '(') {
      open.push_back(SexpEntry{{}, {}, true});
      ++i;
      continue;
    }
    if (c == ')') {
      if (open.empty()) return sexp_error("unbalanced ')'", text);
      // Refuses "()" and any list closed before an atom was read as its operator.
      if (open.back().text.empty()) return sexp_error("a list without an operator", text);
      out.push_back(std::move(open.back()));
      open.pop_back();
      ++i;
    } else {
      std::size_t end = atom_end(text, i);
      std::string atom(text.substr(i, end - i));
      i = end;
      // The first atom after '(' becomes that list's operator rather than an entry of its own.
      if (!open.empty() && open.back().text.empty()) {
        open.back().text = std::move(atom);
        continue;
      }
      out.push_back(SexpEntry{std::move(atom), {}, false});
    }
    // The entry just finished is the last of `out`; with no list open it is the root, and any
    // later non-space character is refused.
    auto id = static_cast<std::uint32_t>(out.size() - 1);
    if (open.empty()) {
      have_root = true;
    } else {
      open.back().children.push_back(id);
    }
  }
  if (!open.empty()) return sexp_error("an unclosed '('", text);
  if (!have_root) return sexp_error("nothing", text);
  return out;
}

}  // namespace tw::egraph
