#pragma once
// The instance data of an MPS file as the dictionary handed to the user.
#include "binding/errors.hpp"
#include "vossel_dataset/src/mps/instance_data.hpp"

namespace tw::py {

// The keys in a fixed order: the three counts, "b", the integer, binary and
// real blocks of the classes that have variables (bounds and objective
// coefficients as float64 NumPy arrays, an empty coefficient array left
// out; rows as lists of lists), then the three row-index lists.
Result<Ref> instance_data_as_pydict(const vossel::mps::InstanceData& data);

}  // namespace tw::py
