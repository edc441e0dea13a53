#pragma once
#include <string>

namespace tw {

// A random version-4 UUID in its 36-character hyphenated lower-case form.
std::string uuid_v4();

}  // namespace tw
