#pragma once
// Legacy metadata to and from Python dicts.
#include "binding/errors.hpp"
#include "old_sample_set/metadata.hpp"

namespace tw::py {

// A dict (the caller has checked that it is one) whose keys are str and
// whose values are, nested to any depth, dicts, lists, tuples, str, bool,
// int (signed 64-bit), float or None, taken as the first of these kinds
// they are. Another key is a RuntimeError, another value a TypeError, a
// container holding itself a ValueError.
Result<old_sample_set::PyMetadata> read_metadata(PyObject* dict);
// The property setter's reading: anything but a dict is the ValueError
// "Expected dictionary, but got <type name>".
Result<old_sample_set::PyMetadata> read_metadata_value(PyObject* object);
// A new dict, keys ascending, nested values as new dicts and lists.
Result<Ref> metadata_dict(const old_sample_set::PyMetadata& metadata);

}  // namespace tw::py
