// Module function is_same: structural sameness of two model objects, or of
// two iterables of them item by item.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/set.hpp"
#include "model/problem.hpp"

namespace tw::py {

namespace {

// Unsupported means no row accepted both objects, which is what lets is_same go on to treat the
// two arguments as iterables instead of failing at once.
enum class Sameness { Same, Different, Unsupported };

// One row of the comparison, one kind of object: both sides read into it,
// then compared. Empty when either side does not convert.
using Row = Result<std::optional<bool>> (*)(PyObject* src, PyObject* dst);

// Read converts one object to T; a conversion that fails comes back from attempt as an empty
// optional, while any error that must reach the user leaves through TW_TRY.
template <class T, Result<T> (*Read)(PyObject*)>
Result<std::optional<bool>> as(PyObject* src, PyObject* dst) {
  // Both sides are read even when src does not convert, so an error raised while reading dst is
  // still reported.
  std::optional<T> a = TW_TRY(attempt(Read(src)));
  std::optional<T> b = TW_TRY(attempt(Read(dst)));
  if (!a || !b) return std::optional<bool>{};
  return std::optional<bool>(*a == *b);
}

// Two objects of the class, compared by the values they hold, in place:
// copying a problem would cost as much as comparing it.
template <class T, PyTypeObject* (*Class)()>
Result<std::optional<bool>> instances(PyObject* src, PyObject* dst) {
  PyTypeObject* type = Class();
  if (type == nullptr) return fetch_error();
  // An exact type match, not an isinstance test: a pair whose types differ in any way is passed
  // over by this row and left to the later rows.
  if (Py_TYPE(src) != type || Py_TYPE(dst) != type) return std::optional<bool>{};
  // Only problems are checked as readable before their values are compared in place; a failed
  // check becomes the comparison's error, not an empty "does not convert".
  if constexpr (std::is_same_v<T, PyProblem>) {
    if (Status s = check_readable<PyProblem>(src); !s.ok()) return std::move(s).error();
    if (Status s = check_readable<PyProblem>(dst); !s.ok()) return std::move(s).error();
  }
  return std::optional<bool>(value_of<T>(src) == value_of<T>(dst));
}

// Turns decision_var_class, which takes the kind as an argument, into the no-argument getter that
// kOperand's template parameter needs, one instantiation per kind.
template <DecisionVarKind Kind>
PyTypeObject* variable_class() {
  return decision_var_class(Kind);
}

// Operands with dimensions, which the expression conversion refuses, are
// compared by their classes (rows 6, 7 and 9 to 14).
template <PyTypeObject* (*Class)()>
constexpr Row kOperand = instances<Expression, Class>;

// Order decides the result: compare_single stops at the first row that takes both objects, so the
// expression and condition conversions at rows 4 and 5 are tried before the operand classes after
// them.
const Row kRows[] = {
    instances<PyProblem, problem_class>,
    instances<PyConstraint, constraint_class>,
    instances<PyCustomPenaltyTerm, custom_penalty_term_class>,
    as<Expression, extract_expression>,
    as<ConditionalExpr, extract_condition>,
    kOperand<placeholder_class>,
    kOperand<element_class>,
    instances<Range, range_class>,
    kOperand<variable_class<DecisionVarKind::Binary>>,
    kOperand<variable_class<DecisionVarKind::Integer>>,
    kOperand<variable_class<DecisionVarKind::Continuous>>,
    kOperand<variable_class<DecisionVarKind::SemiInteger>>,
    kOperand<variable_class<DecisionVarKind::SemiContinuous>>,
    kOperand<subscript_class>,
};

// The first row into which both objects convert decides; the failed
// conversions are dropped. Fails only with an error that must reach the
// user.
Result<Sameness> compare_single(PyObject* src, PyObject* dst) {
  // A row returns empty, not false, when it cannot take the pair, so a false from any row ends the
  // search as Different.
  for (Row row : kRows) {
    std::optional<bool> same = TW_TRY(row(src, dst));
    if (same) return *same ? Sameness::Same : Sameness::Different;
  }
  return Sameness::Unsupported;
}

// An iterator over the object; empty when it is not iterable.
Result<std::optional<Ref>> iterate(PyObject* object) {
  // PyObject_GetIter returns null with a Python error set for an object that is not iterable; that
  // error is discarded unless discard_attempt_error hands back one that must reach the user.
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (iterator) return std::optional<Ref>(std::move(iterator));
  if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
  return std::optional<Ref>{};
}

// The next item; empty at the end.
Result<std::optional<Ref>> next_item(const Ref& iterator) {
  // PyIter_Next returns null both at the end and on failure; PyErr_Occurred tells the two apart.
  Ref item = Ref::steal(PyIter_Next(iterator.get()));
  if (item) return std::optional<Ref>(std::move(item));
  if (PyErr_Occurred()) return fetch_error();
  return std::optional<Ref>{};
}

// Both iterators advance in step, one item from each per position, so the items are consumed as
// they are compared.
Result<bool> same_items(const Ref& src, const Ref& dst) {
  for (std::size_t position = 0;; ++position) {
    std::optional<Ref> a = TW_TRY(next_item(src));
    std::optional<Ref> b = TW_TRY(next_item(dst));
    // Items are not searched as iterables themselves: two lists of lists stop at position 0 with a
    // TypeError, since no row takes a list.
    if (a && b) {
      Sameness same = TW_TRY(compare_single(a->get(), b->get()));
      if (same == Sameness::Different) return false;
      if (same == Sameness::Same) continue;
      std::string at = std::to_string(position);
      std::string a_name = TW_TRY(type_dunder_name(a->get()));
      std::string b_name = TW_TRY(type_dunder_name(b->get()));
      return Error::type("type at position " + at + " of src, dst iterables (src[" + at + "] = " + a_name +
                         ",  dst[i] = " + b_name + ") differ or are unsupported");
    }
    // Lengths are known only when one side runs out, so src = [x, y], dst = [z] returns false when
    // x and z differ, and gives "src is longer" only when they are the same.
    if (a) return Error::type("Iterables were not of the same size, src is longer");
    if (b) return Error::type("Iterables were not of the same size, dst is longer");
    return true;
  }
}

// The whole-object comparison comes first, so an object that a row accepts is compared whole even
// if it is also iterable.
Result<bool> is_same(PyObject* src, PyObject* dst) {
  Sameness same = TW_TRY(compare_single(src, dst));
  if (same != Sameness::Unsupported) return same == Sameness::Same;
  std::optional<Ref> src_items = TW_TRY(iterate(src));
  std::optional<Ref> dst_items = TW_TRY(iterate(dst));
  if (src_items && dst_items) return same_items(*src_items, *dst_items);
  // The types are compared through Python's rich comparison, which can fail; its result picks the
  // message: one type unsupported (two str, say) or two different types.
  int equal_types = PyObject_RichCompareBool(reinterpret_cast<PyObject*>(Py_TYPE(src)),
                                             reinterpret_cast<PyObject*>(Py_TYPE(dst)), Py_EQ);
  if (equal_types < 0) return fetch_error();
  std::string src_name = TW_TRY(type_dunder_name(src));
  std::string dst_name = TW_TRY(type_dunder_name(dst));
  if (equal_types == 1) return Error::type("Type of src (=" + src_name + ") and/or dst (=" + dst_name + ") not supported");
  return Error::type("the type of src (= " + src_name + ") is different from the type of dst (= " + dst_name + ")");
}

// The bool that is_same gives becomes a Python bool; its errors are returned through
// call_function.
PyObject* is_same_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"src", "dst"};
  static const Signature sig = signature("is_same", names, 2);
  return call_function<2>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    return bool_object(TW_TRY(is_same(arg[0], arg[1])));
  });
}

}  // namespace

// The "--" line after the signature lets Python read is_same(src, dst) as the function's
// signature.
PyMethodDef is_same_function = keyword_function(
    "is_same", is_same_entry,
    "is_same(src, dst)\n--\n\n"
    "Return `true` if `src` and `dst` are the same object defined by Tarnwick.\n\n"
    "Args\n-----\n"
    "- `src`: An object defined by Tarnwick's module, or an iterable of such objects.\n"
    "- `dst`: An object defined by Tarnwick's module, or an iterable of such objects.\n\n"
    "Returns\n--------\n"
    "`bool`: True if `src` and `dst` are the same, false otherwise.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> tw.is_same(tw.Placeholder(\"name\"), tw.Placeholder(\"name\"))\n"
    "True\n"
    ">>> tw.is_same(tw.Placeholder(\"name\"), tw.Placeholder(\"name\", ndim=2))\n"
    "False\n"
    "```\n\n"
    "Raises\n-------\n"
    "`TypeError`: When `src` and `dst` are of different types that are not iterable, or when it is called on a "
    "type that Tarnwick's module does not define, such as `str`.\n\n"
    "Note\n-----\n"
    "`description` and `latex` are not compared:\n\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> tw.is_same(tw.Placeholder(\"name\", latex=\"src\"), tw.Placeholder(\"name\", latex=\"dst\"))\n"
    "True\n"
    "```\n");

}  // namespace tw::py
