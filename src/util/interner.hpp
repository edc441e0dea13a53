#pragma once
// The process-wide string interner: equal texts get one 32-bit symbol, and a
// symbol gives its text back. Symbols are handed out in order of first use,
// stay valid for the life of the process and say nothing about alphabetical
// order. Like the rest of the module it runs under the interpreter lock and
// takes no lock of its own.
#include <compare>
#include <cstdint>
#include <string_view>

namespace tw {

struct Symbol {
  std::uint32_t id = 0;
  friend auto operator<=>(const Symbol&, const Symbol&) = default;
};

Symbol intern(std::string_view text);
// The text of a symbol that `intern` gave.
std::string_view symbol_text(Symbol symbol);

}  // namespace tw
