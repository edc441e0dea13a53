#pragma once
// The Python forms of QPLIB data: the instance-data dictionary, and plain
// lists and dicts of the reader's numbers. Only built-in objects: int,
// float, str, list, 2-tuples and dict.
#include "binding/ref.hpp"
#include "error/error.hpp"
#include "vossel_dataset/src/qplib_format/instance_data.hpp"

namespace tw::py {

// The 44 keys of the instance data, always all present, in a fixed order.
Result<Ref> instance_data_as_pydict(const vossel::qplib::InstanceData& data);

// A new dict of the entries, keys as int, in increasing key order.
Result<Ref> entries_as_pydict(const vossel::qplib::LinearMap& map);
Result<Ref> entries_as_pydict(const vossel::qplib::NamesMap& map);

}  // namespace tw::py
