#pragma once
// Random identifiers: version-4 UUIDs from the operating system's entropy.
#include <string>

namespace tw {

// A fresh version-4 UUID in the 36-character hyphenated lower-case form.
// Throws std::runtime_error when the system has no entropy to give, which
// the call guard of the binding turns into an exception.
std::string uuid_v4();

}  // namespace tw
