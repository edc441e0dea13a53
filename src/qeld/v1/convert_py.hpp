#pragma once
// QELD messages handed to the `qeld.v1` Python package: a message is encoded
// straight into a new bytes object of its exact size, and the class method
// `from_bytes` of the matching class decodes it. Exceptions raised by the
// package pass through unchanged.
#include <string_view>

#include "binding/ref.hpp"
#include "error/error.hpp"
#include "qeld/v1/messages.hpp"

namespace qeld::v1 {

// `qeld.v1.Instance.from_bytes(...)` and likewise for the other three.
tw::Result<tw::py::Ref> to_python(const Instance& m);
tw::Result<tw::py::Ref> to_python(const Function& m);
tw::Result<tw::py::Ref> to_python(const Constraint& m);
tw::Result<tw::py::Ref> to_python(const DecisionVariable& m);

// `qeld.v1.Constraint.from_bytes(...)` of constraint encodings, one after
// another. The method is looked up at the first message and kept for the
// rest: a list of 10^5 constraints would otherwise pay a module, class and
// attribute lookup, a format parse and an argument tuple per message.
class ConstraintDecoder {
 public:
  tw::Result<tw::py::Ref> operator()(std::string_view encoding);
  // The same for an encoding already in a bytes object.
  tw::Result<tw::py::Ref> call(const tw::py::Ref& bytes);

 private:
  tw::py::Ref method_;
};

// The encoding alone, as a new bytes object.
tw::Result<tw::py::Ref> to_py_bytes(const Instance& m);
tw::Result<tw::py::Ref> to_py_bytes(const Function& m);
tw::Result<tw::py::Ref> to_py_bytes(const Constraint& m);
tw::Result<tw::py::Ref> to_py_bytes(const DecisionVariable& m);

}  // namespace qeld::v1
