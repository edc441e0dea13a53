#pragma once
// The one argument parser of the module: positional and keyword arguments
// matched against a parameter list, and the wording of argument errors.
#include <cstddef>
#include <string>

#include "binding/errors.hpp"

namespace tw::py {

struct Signature {
  const char* function;       // the callable's name, for messages
  const char* const* names;   // parameter names, in order
  std::size_t count;          // number of parameters
  std::size_t required;       // the first `required` parameters must be given
  std::size_t positional;     // the first `positional` may be given by position
};

template <std::size_t N>
constexpr Signature signature(const char* function, const char* const (&names)[N], std::size_t required,
                              std::size_t positional = N) {
  return Signature{function, names, N, required, positional};
}

// Matches `args` and `kwargs` to the parameters; `out[i]` receives a borrowed
// reference, or null for an optional parameter that was not given. On a
// mismatch returns a TypeError value.
Status parse_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// A TypeError raised while converting an argument is raised again with the
// argument named: "argument '<name>': <text>"; other classes pass unchanged.
Error argument_error(const char* name, Error error);

// "'<type>' object cannot be converted to '<Class>'"
Error cannot_convert(PyObject* object, const char* class_name);

}  // namespace tw::py
