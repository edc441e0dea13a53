#pragma once
// The Python forms of a tuple map: the mapping form of attributes and
// constructor arguments ({(0, 1): 1.5}), and the association list of the
// dictionary form ([((0, 1), 1.5)]).
#include "binding/errors.hpp"
#include "sample_set/tuple_map.hpp"

namespace tw::py {

// A new dict {tuple of int: float}.
Result<Ref> tuple_map_to_dict(const TupleMap& map);
// A dict (or subclass) of index tuples to numbers, read in its order, a
// later key replacing an earlier equal one. Every failure is the TypeError
// "argument '<argument>': failed to extract field TupleMap.0", its reason
// kept as the cause.
Result<TupleMap> read_tuple_map_argument(PyObject* object, const char* argument);

// A new list of (tuple of int, float) pairs.
Result<Ref> tuple_map_to_assoc_list(const TupleMap& map);
// An association list of the dictionary form, with the converter's refusals.
Result<TupleMap> read_assoc_list(PyObject* object);

}  // namespace tw::py
