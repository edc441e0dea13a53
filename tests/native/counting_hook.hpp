#pragma once
// A read hook for the benchmark-file readers that counts its calls and
// stops the read, by throwing Stopped, at call number `stop_after` (never
// while it is 0).
namespace counting_hook {

inline int calls = 0;
inline int stop_after = 0;
struct Stopped {};

inline void hook() {
  if (++calls == stop_after) throw Stopped{};
}

// Counts from 0 again, stopping at call `stop_at`.
inline void reset(int stop_at) {
  calls = 0;
  stop_after = stop_at;
}

}  // namespace counting_hook
