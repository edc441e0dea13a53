/*
 * Escapes LaTeX special characters in free text one byte at a time, so multi-byte UTF-8 sequences
 * pass through unchanged.
 */
#include "print/util.hpp"

namespace tw {

std::string escape_latex_special_character(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '#': out += "\\#"; break;
      case '$': out += "\\$"; break;
      case '%': out += "\\%"; break;
      case '&': out += "\\&"; break;
      // Backslash, caret and tilde become text commands, because \\, \^ and \~ would be read as a
      // line break or accents.
      case '\\': out += "\\textbackslash{}"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '_': out += "\\_"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace tw
