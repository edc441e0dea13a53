/*
 * Turns a Python object into a ModelObject by trying readers in a fixed order; the first that
 * yields a value wins. Expressions, conditions and forall lists are read by value through attempt,
 * whose empty result lets the next reader run. Problems, constraints and custom penalty terms are
 * matched by exact type and borrowed as pointers into the Python object. The unsupported errors
 * give callers a TypeError naming the type when nothing matched.
 */
#include "model/visit/model_object_py.hpp"

#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/forall_py.hpp"

namespace tw::py {

namespace {

template <class T, Result<T> (*Read)(PyObject*)>
Result<std::optional<ModelObject>> read_as(PyObject* object) {
  // TW_TRY passes on only the errors that attempt does not absorb; an empty value means this
  // reader does not apply.
  std::optional<T> value = TW_TRY(attempt(Read(object)));
  if (!value) return std::optional<ModelObject>{};
  return std::optional<ModelObject>(std::move(*value));
}

// The value held by an object of the class, borrowed; empty for any other
// object.
template <class T, PyTypeObject* (*Class)()>
Result<std::optional<ModelObject>> borrow_instance(PyObject* object) {
  PyTypeObject* type = Class();
  if (type == nullptr) return fetch_error();
  // Exact type comparison: an instance of a subclass is not borrowed here and falls through to the
  // later readers.
  if (Py_TYPE(object) != type) return std::optional<ModelObject>{};
  // A problem changes in place; the walk runs no Python code.
  if constexpr (std::is_same_v<T, PyProblem>) {
    // Checked before the pointer is taken, so a problem that is not readable fails with that error
    // instead of being walked.
    if (Status s = check_readable<PyProblem>(object); !s.ok()) return std::move(s).error();
  }
  return std::optional<ModelObject>(static_cast<const T*>(&value_of<T>(object)));
}

// None stands for "no forall list" only where a forall list is optional.
Result<ForallList> read_forall_object(PyObject* object) {
  // Rejecting None keeps it from being taken as a forall list when any model object is accepted.
  if (object == Py_None) return Error::type("None is not a forall list");
  return read_forall_list(object);
}

}  // namespace

Result<std::optional<ModelObject>> extract_model_object(PyObject* object) {
  using Read = Result<std::optional<ModelObject>> (*)(PyObject*);
  // Order matters: a number is taken as an expression first, and a forall list is tried only after
  // every other reader.
  static const Read kAttempts[] = {
      read_as<Expression, extract_expression>,
      read_as<ConditionalExpr, extract_condition>,
      borrow_instance<PyProblem, problem_class>,
      borrow_instance<PyConstraint, constraint_class>,
      borrow_instance<PyCustomPenaltyTerm, custom_penalty_term_class>,
      read_as<ForallList, read_forall_object>,
  };
  // An error from a reader ends the search at once; only an empty result moves on to the next
  // reader.
  for (Read read : kAttempts) {
    std::optional<ModelObject> model = TW_TRY(read(object));
    if (model) return model;
  }
  return std::optional<ModelObject>{};
}

Error unsupported_type(const std::string& name) { return Error::type("the type of obj (= " + name + ") is unsupported"); }

Error unsupported_object(PyObject* object) {
  Result<std::string> name = type_dunder_name(object);
  if (!name.ok()) return std::move(name).error();
  return unsupported_type(*name);
}

}  // namespace tw::py
