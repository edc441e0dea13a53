#pragma once
// Reading an MPS file into the pair that load_mps returns.
#include <string>

#include "binding/errors.hpp"

namespace tw::py {

// The tuple (problem, instance-data dict) of the gzip-compressed MPS file
// at `path`; a file that cannot be opened or read is a ValueError with the
// reader's text.
Result<Ref> load_mps_file(const std::string& path);

}  // namespace tw::py
