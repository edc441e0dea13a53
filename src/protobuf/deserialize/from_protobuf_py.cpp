// Module function from_protobuf.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "protobuf/deserialize/deserialize.hpp"

namespace tw::py {

namespace {

// Turns each alternative of the deserialized variant into a Python object: problems, constraints
// and penalty terms are wrapped in their own Python classes, while expressions and conditions go
// through to_python.
struct ToPython {
  Result<Ref> operator()(PyProblem p) { return wrap(problem_class(), std::move(p)); }
  Result<Ref> operator()(PyConstraint c) { return wrap(constraint_class(), std::move(c)); }
  Result<Ref> operator()(PyCustomPenaltyTerm t) { return wrap(custom_penalty_term_class(), std::move(t)); }
  Result<Ref> operator()(Expression e) { return to_python(std::move(e)); }
  Result<Ref> operator()(ConditionalExpr c) { return to_python(std::move(c)); }
};

// A bytes object is read in place (reading runs no Python code); a
// bytearray is copied first.
Result<pb::DeserializedObject> read_buffer(PyObject* buf) {
  if (PyBytes_Check(buf))
    return pb::from_protobuf(std::string_view(PyBytes_AS_STRING(buf), static_cast<std::size_t>(PyBytes_GET_SIZE(buf))));
  if (PyByteArray_Check(buf)) {
    std::string copy(PyByteArray_AS_STRING(buf), static_cast<std::size_t>(PyByteArray_GET_SIZE(buf)));
    return pb::from_protobuf(copy);
  }
  return argument_error("buf", cannot_convert(buf, "`bytes` or `bytearray`"));
}

Result<Ref> from_protobuf(PyObject* buf) {
  // An error from reading the buffer returns here before any conversion, whether the argument had
  // the wrong type or decoding failed.
  pb::DeserializedObject object = TW_TRY(read_buffer(buf));
  return std::visit(ToPython{}, std::move(object));
}

PyObject* from_protobuf_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"buf"};
  static const Signature sig = signature("from_protobuf", names, 1);
  // The signature has one parameter, buf, and the lambda reads it from arg[0].
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) { return from_protobuf(arg[0]); });
}

}  // namespace

// A docstring that starts with the call form followed by a line of two dashes is CPython's
// text-signature form, which gives the function its signature for introspection.
PyMethodDef from_protobuf_function =
    keyword_function("from_protobuf", from_protobuf_entry, "from_protobuf(buf)\n--\n\n");

}  // namespace tw::py
