#pragma once
// Long native walks poll for an interrupt (Ctrl-C) every few thousand
// nodes, so that a walk over a huge model can be stopped. The extension
// installs the check, which runs the interpreter's signal handlers under the
// interpreter lock; when one of them raised, the walk ends by throwing
// Interrupted, and the binding's guard returns the error already set. The
// core alone (native tests) installs nothing and never stops.
#include <cstddef>
#include <cstdint>

namespace tw {

struct Interrupted {};

// True when the work in progress must stop.
using InterruptCheck = bool (*)();
void set_interrupt_check(InterruptCheck check) noexcept;
[[noreturn]] void throw_interrupted();
extern InterruptCheck interrupt_check;

// Checks at once, for work that counts its own steps (the readers of
// benchmark files count bytes of text); throws Interrupted when it must
// stop.
inline void check_interrupt() {
  if (interrupt_check != nullptr && interrupt_check()) throw_interrupted();
}

// One counter per walk: `tick` once per node.
class InterruptPoll {
 public:
  void tick() {
    if (--left_ == 0) {
      left_ = kEvery;
      if (interrupt_check != nullptr && interrupt_check()) throw_interrupted();
    }
  }
  // One step worth `work` nodes (a pass over that many records, a product
  // of that many factors): the countdown keeps time with the work done.
  void tick(std::size_t work) {
    if (work < left_) {
      left_ -= static_cast<std::uint32_t>(work);
      return;
    }
    left_ = kEvery;
    if (interrupt_check != nullptr && interrupt_check()) throw_interrupted();
  }

 private:
  static constexpr std::uint32_t kEvery = 4096;
  std::uint32_t left_ = kEvery;
};

}  // namespace tw
