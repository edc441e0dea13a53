#pragma once
// The `hints` argument of the evaluation methods.
#include <Python.h>

#include <optional>
#include <vector>

#include "constraint_hints/hints.hpp"
#include "error/error.hpp"

namespace tw::py {

// None (or not given, null) is no list; otherwise a sequence, not a text,
// of hint names: the text "OneHot" or a one-entry dict keyed by it. The
// TypeErrors name the argument `hints`.
Result<std::optional<std::vector<HintName>>> read_hint_names(PyObject* object);

}  // namespace tw::py
