#include "util/rc.hpp"

#include <new>
#include <vector>

namespace tw {

namespace {

// The queue is one for the process, like the counts themselves: every
// release runs under the interpreter lock (a thread-local one would cost a
// look-up of the thread's storage on every destruction).
constinit std::vector<const RcObject*> pending;
constinit bool draining = false;

}  // namespace

void rc_destroy(const RcObject* object) noexcept {
  if (draining) {
    try {
      pending.push_back(object);
      return;
    } catch (const std::bad_alloc&) {
      // Out of memory for the queue: fall back to destroying it right here.
    }
    delete object;
    return;
  }
  draining = true;
  delete object;
  while (!pending.empty()) {
    const RcObject* next = pending.back();
    pending.pop_back();
    delete next;
  }
  draining = false;
}

}  // namespace tw
