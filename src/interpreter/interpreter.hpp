#pragma once
// The evaluator record: the instance data it evaluates against, and the
// element bindings of the evaluation under way.
#include <string>
#include <unordered_map>

#include "interpreter/instance_data.hpp"

namespace tw {

using InstanceDataMap = std::unordered_map<std::string, InstanceDataValue>;

struct Interpreter {
  InstanceDataMap instance_data;
  // The value bound to each element name; empty between calls.
  InstanceDataMap element_stack;
};

}  // namespace tw
