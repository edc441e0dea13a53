/*
 * Holds the one installed interrupt check and throws Interrupted for the pollers.
 */
#include "util/interrupt.hpp"

namespace tw {

InterruptCheck interrupt_check = nullptr;

void set_interrupt_check(InterruptCheck check) noexcept { interrupt_check = check; }

void throw_interrupted() { throw Interrupted{}; }

}  // namespace tw
