#include "util/rc.hpp"

#include <new>
#include <vector>

namespace tw {

void rc_destroy(const RcObject* object) noexcept {
  thread_local std::vector<const RcObject*> pending;
  thread_local bool draining = false;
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
