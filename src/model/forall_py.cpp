#include "model/forall_py.hpp"

#include "binding/classes.hpp"
#include "binding/convert.hpp"

namespace tw::py {

namespace {

Error no_forall_list() { return Error::type("failed to create a forall list object"); }

// A failed attempt is passed over unless its error must reach the user.
std::optional<Error> keep_if_fatal(Error error) {
  if (is_fatal_error(error)) return error;
  return std::nullopt;
}

// An Element object; or a tuple (or subclass) of exactly two items, an
// Element and either None or a condition.
Result<Forall> read_entry(PyObject* object) {
  PyTypeObject* element = element_class();
  if (element == nullptr) return fetch_error();
  if (PyObject_TypeCheck(object, element)) return Forall{value_of<Expression>(object), std::nullopt};
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2 &&
      PyObject_TypeCheck(PyTuple_GET_ITEM(object, 0), element)) {
    const Expression& e = value_of<Expression>(PyTuple_GET_ITEM(object, 0));
    PyObject* second = PyTuple_GET_ITEM(object, 1);
    if (second == Py_None) return Forall{e, std::nullopt};
    Result<ConditionalExpr> condition = extract_condition(second);
    if (condition.ok()) return Forall{e, std::move(condition).value()};
    if (auto fatal = keep_if_fatal(std::move(condition).error())) return std::move(*fatal);
  }
  return Error::type("failed to create a forall object");
}

// The list of `entries`, or the error to report: a fatal one as it is,
// anything else as the list's TypeError.
Result<ForallList> list_of(Result<std::vector<Forall>> entries) {
  if (!entries.ok()) return keep_if_fatal(std::move(entries).error()).value_or(no_forall_list());
  Result<ForallList> list = ForallList::try_from(std::move(entries).value());
  if (!list.ok()) return no_forall_list();
  return list;
}

}  // namespace

Result<ForallList> read_forall_list(PyObject* object) {
  if (object == nullptr || object == Py_None) return ForallList();
  Result<Forall> entry = read_entry(object);
  if (entry.ok()) {
    Result<ForallList> one = list_of(std::vector<Forall>{std::move(entry).value()});
    if (one.ok()) return one;
  } else if (auto fatal = keep_if_fatal(std::move(entry).error())) {
    return std::move(*fatal);
  }
  // A str would be read as a sequence of one-character strings.
  if (PyUnicode_Check(object) || !PySequence_Check(object)) return no_forall_list();
  return list_of(read_list<Forall>(object, read_entry));
}

Result<Ref> to_python(const ForallList& forall) {
  const std::vector<Forall>& entries = forall.entries();
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  if (!list) return fetch_error();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Result<Ref> element = to_python(entries[k].element);
    if (!element.ok()) return std::move(element).error();
    Ref condition = Ref::borrow(Py_None);
    if (entries[k].condition) {
      Result<Ref> c = to_python(*entries[k].condition);
      if (!c.ok()) return std::move(c).error();
      condition = std::move(c).value();
    }
    PyObject* pair = PyTuple_Pack(2, element->get(), condition.get());
    if (pair == nullptr) return fetch_error();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), pair);
  }
  return list;
}

}  // namespace tw::py
