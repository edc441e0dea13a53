#pragma once
#include <string>
#include <string_view>

namespace tw {

// Free text made safe inside "\text{...}": the ten characters LaTeX treats
// specially are escaped; every other character, any Unicode one included,
// is copied unchanged.
std::string escape_latex_special_character(std::string_view text);

}  // namespace tw
