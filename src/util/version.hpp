#pragma once
// The module's version: its `__version__`, and the creator that instances
// name ("tarnwick-" and this).
namespace tw {

inline constexpr const char* kVersion = "1.11.0";

}  // namespace tw
