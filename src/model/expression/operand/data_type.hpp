#pragma once
#include <cstdint>
#include <string_view>

#include "error/error.hpp"

namespace tw {

// The two kinds of numeric data: the dtype of literals and placeholders.
enum class PyDataType : std::uint8_t { Float = 0, Integer = 1 };

// Parses the exact words "FLOAT" and "INTEGER" (case-sensitive, untrimmed).
Result<PyDataType> data_type_from_str(std::string_view text);
// "FLOAT" or "INTEGER", the words data_type_from_str reads.
const char* data_type_word(PyDataType type) noexcept;

// Text in double quotes with backslash escapes for quotes, backslashes and
// control characters, as messages quote user input.
std::string debug_quoted(std::string_view text);

}  // namespace tw
