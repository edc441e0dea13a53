#pragma once
// The built-in size figures of the benchmark sets' instances: one JSON text
// per set mapping an instance name to six counts. The text is parsed anew
// on every request, so the figures cost nothing until asked for.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/error.hpp"

namespace tw::dataset {

// The six counts in their fixed order; the two sets name the first two
// differently.
using StatFields = std::array<const char*, 6>;
inline constexpr StatFields kMpsStatFields = {"variable", "constraint", "binary", "integer", "continuous", "non_zero"};
inline constexpr StatFields kQplibStatFields = {"variables", "constraints", "binary",
                                                "integer",   "continuous",  "non_zero"};

using Stat = std::array<std::uint64_t, 6>;
using Statistics = std::unordered_map<std::string, Stat>;

// An object of records, each an object with all six fields (a repeated one
// refused, others ignored) or an array of the six. Errors: the JSON
// reader's ValueError.
Result<Statistics> read_statistics(std::string_view text, const StatFields& fields);

extern const std::string_view kMiplibStatistics;
extern const std::string_view kQplibStatistics;

}  // namespace tw::dataset
