#pragma once
// Why a run of the runner ended.
#include <cstdint>

namespace tw::egraph {

enum class StopReason : std::uint8_t {
  Saturated = 0,       // an iteration changed nothing and no rule was banned
  IterationLimit = 1,  // the set number of iterations ran
  NodeLimit = 2,       // the graph grew past the node limit
  TimeLimit = 3,       // the run took longer than the time limit
};

const char* stop_reason_text(StopReason reason) noexcept;

}  // namespace tw::egraph
