#pragma once
// Reads the s-expression notation of patterns into a flat list: each entry
// is an atom or a list whose first item is an atom (the operator), and its
// children are positions of earlier entries, so that nesting of any depth is
// read without native recursion. The root is the last entry.
//
// Atoms are runs of characters other than white space and parentheses; an
// atom that opens with a single quote runs to the next unescaped single
// quote, so a quoted text may hold spaces and parentheses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace tw::egraph {

struct SexpEntry {
  std::string text;  // the atom, or the operator of a list
  std::vector<std::uint32_t> children;
  bool is_list = false;
};

Result<std::vector<SexpEntry>> parse_sexp(std::string_view text);

}  // namespace tw::egraph
