// Module function to_protobuf.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "protobuf/serialize/serialize.hpp"

namespace tw::py {

namespace {

// The held value of an object of the class, borrowed; writing runs no
// Python code, so nothing can change it meanwhile.
template <class T, PyTypeObject* (*Class)()>
Result<const T*> borrow(PyObject* object) {
  PyTypeObject* type = Class();
  // A null class means the class could not be obtained; the Python error that is pending is
  // returned instead of a conversion failure.
  if (type == nullptr) return fetch_error();
  // PyObject_TypeCheck also accepts subclasses. A mismatch is an ordinary conversion error, so
  // read_serializable moves on to the next candidate.
  if (!PyObject_TypeCheck(object, type)) return cannot_convert(object, type_name(type));
  return &value_of<T>(object);
}

// The candidates in their fixed order; the first that succeeds is written.
Result<pb::SerializableObject> read_serializable(PyObject* obj) {
  std::vector<VariantFailure> failures;
  auto tried = [&](const char* variant, auto result) -> Result<std::optional<pb::SerializableObject>> {
    if (result.ok()) return std::optional<pb::SerializableObject>(std::move(result).value());
    // A fatal error ends the search at once: TW_TRY below returns it. Any other failure is kept
    // under the variant's name for the combined message.
    if (is_fatal_error(result.error())) return std::move(result).error();
    failures.push_back({variant, std::move(result).error()});
    return std::optional<pb::SerializableObject>{};
  };
  std::optional<pb::SerializableObject> found;
  // Each later line runs only while nothing has been found. An object that borrows as a Problem
  // therefore never reaches the expression or condition extractors.
  if (!found) found = TW_TRY(tried("Problem", borrow<PyProblem, problem_class>(obj)));
  if (!found) found = TW_TRY(tried("Constraint", borrow<PyConstraint, constraint_class>(obj)));
  if (!found) found = TW_TRY(tried("CustomPenaltyTerm", borrow<PyCustomPenaltyTerm, custom_penalty_term_class>(obj)));
  if (!found) found = TW_TRY(tried("Expression", extract_expression(obj)));
  if (!found) found = TW_TRY(tried("ConditionalExpr", extract_condition(obj)));
  if (found) return std::move(*found);
  // This line is reached only when all five candidates failed without a fatal error. The failures
  // are listed in the order they were tried.
  return failed_enum_extraction("SerializableObject", failures);
}

Result<Ref> to_protobuf(PyObject* obj) {
  pb::SerializableObject object = TW_TRY(for_argument("obj", read_serializable(obj)));
  std::string bytes = TW_TRY(pb::to_protobuf(object));
  // Ref::steal takes over the new reference. A null result leaves a Python error set, and that
  // error is fetched below.
  Ref out = Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!out) return fetch_error();
  return out;
}

PyObject* to_protobuf_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"obj"};
  static const Signature sig = signature("to_protobuf", names, 1);
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) { return to_protobuf(arg[0]); });
}

}  // namespace

// The docstring follows CPython's text-signature form, "name(params)\n--\n\n", which lets
// inspect.signature report the parameter obj.
PyMethodDef to_protobuf_function = keyword_function("to_protobuf", to_protobuf_entry, "to_protobuf(obj)\n--\n\n");

}  // namespace tw::py
