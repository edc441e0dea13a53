#pragma once
// Reading a QPLIB file into what load_qplib returns.
#include <string>

#include "binding/errors.hpp"

namespace tw::py {

// The tuple (problem, instance-data dict), with the extra-data dict as a
// third item when `load_extra_data`. Values at or beyond the file's infinity
// become infinities only when `apply_threshold`. Reader errors, an
// unopenable file included, are ValueErrors with the reader's text.
Result<Ref> load_qplib_file(const std::string& path, bool apply_threshold, bool load_extra_data);

}  // namespace tw::py
