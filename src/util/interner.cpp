#include "util/interner.hpp"

#include <deque>
#include <string>
#include <unordered_map>

namespace tw {

namespace {

struct Interner {
  // A deque never moves its elements, so the index may key on views of them.
  std::deque<std::string> texts;
  std::unordered_map<std::string_view, std::uint32_t> index;
};

Interner& interner() {
  static Interner* instance = new Interner();  // kept to the end of the process
  return *instance;
}

}  // namespace

Symbol intern(std::string_view text) {
  Interner& in = interner();
  if (auto it = in.index.find(text); it != in.index.end()) return Symbol{it->second};
  auto id = static_cast<std::uint32_t>(in.texts.size());
  in.index.emplace(in.texts.emplace_back(text), id);
  return Symbol{id};
}

std::string_view symbol_text(Symbol symbol) { return interner().texts[symbol.id]; }

}  // namespace tw
