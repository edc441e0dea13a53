// Problem.generate_random_dataset and Problem.generate_random_instance.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "constraint_hints/hints_py.hpp"
#include "generation/generate.hpp"
#include "generation/range_py.hpp"
#include "interpreter/instance_data_py.hpp"
#include "model/problem.hpp"
#include "qeld/v1/convert_py.hpp"

namespace tw::py {

namespace {

// A range entry of a hint: looked up by item access; a failed look-up or
// None keeps the fixed default.
template <class Range, class Read>
Status read_hint_entry(PyObject* hint, const char* key, Range& out, Read read) {
  // The key is made a Python str, so the look-up goes through the object's own item access.
  Ref name = Ref::steal(PyUnicode_FromString(key));
  if (!name) return fetch_error();
  Ref entry = Ref::steal(PyObject_GetItem(hint, name.get()));
  // A failed look-up leaves a Python error; discard_attempt_error clears it, and only an error it
  // returns stops the read.
  if (!entry) {
    if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
    return ok_status();
  }
  // An explicit None means the same as leaving the key out.
  if (entry.get() == Py_None) return ok_status();
  // An error from the range reader, such as a range of the wrong form, is returned unchanged.
  out = TW_TRY(read(entry.get()));
  return ok_status();
}

// A dict with optional "size" and "value"; other keys are ignored.
Result<InstanceDataHint> read_hint(PyObject* object) {
  // Only a dict is accepted as a hint; anything else is a TypeError naming its type.
  if (!PyDict_Check(object)) {
    std::string type = TW_TRY(type_repr(object));
    return Error::type("Unsupported type for instance data hint: " + type);
  }
  InstanceDataHint hint;
  // size is read before value, so a bad size is the one reported when both are bad.
  TW_TRY(read_hint_entry(object, "size", hint.size, read_size_range));
  TW_TRY(read_hint_entry(object, "value", hint.value, read_value_range));
  return hint;
}

// The hints by placeholder name, read from a snapshot of the dict's items
// so that a conversion running Python code cannot disturb the walk.
Result<HintMap> read_options(PyObject* object) {
  if (!PyDict_Check(object)) return cannot_convert(object, "PyDict");
  // PyDict_Items returns a new list of (key, value) tuples, so the loop indexes a fixed snapshot
  // even if a conversion changes the dict.
  Ref items = Ref::steal(PyDict_Items(object));
  if (!items) return fetch_error();
  HintMap out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // A non-str key or a bad hint fails the whole read.
    std::string name = TW_TRY(read_str(PyTuple_GET_ITEM(item, 0)));
    out.insert_or_assign(std::move(name), TW_TRY(read_hint(PyTuple_GET_ITEM(item, 1))));
  }
  return out;
}

// Starts with the fixed default hint and no options; an absent seed means the generator is seeded
// from entropy.
struct Request {
  InstanceDataHint default_hint;
  HintMap options;
  std::optional<std::uint64_t> seed;
};

// `default`, `options` and `seed`, converted in that order.
Result<Request> read_request(PyObject* const* arg) {
  Request request;
  // An omitted argument arrives as null and keeps its default; for_argument ties a conversion
  // error to the parameter's name.
  if (arg[0] != nullptr) request.default_hint = TW_TRY(for_argument("default", read_hint(arg[0])));
  if (arg[1] != nullptr) request.options = TW_TRY(for_argument("options", read_options(arg[1])));
  // seed=None means the same as omitting it.
  if (arg[2] != nullptr && arg[2] != Py_None) request.seed = TW_TRY(for_argument("seed", read_u64(arg[2])));
  return request;
}

// The dataset as a dict in name order: floats, float64 arrays and
// JaggedArray objects.
Result<Ref> dataset_object(PyObject* problem, Request request) {
  // The problem is read in place and no Python code runs until the draw is
  // done; only a change under way refuses it.
  TW_TRY(check_readable<PyProblem>(problem));
  // The draw works on a reference into the problem, which holds because no Python code runs until
  // it returns.
  std::map<std::string, InstanceDataValue> dataset = TW_TRY(generate_random_dataset(
      value_of<PyProblem>(problem), request.default_hint, std::move(request.options), request.seed));
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  // The map iterates in name order and a dict keeps insertion order, so the returned dict is in
  // name order.
  for (const auto& [name, value] : dataset) {
    Ref object = TW_TRY(instance_data_to_python(value));
    Ref key = Ref::steal(str_object(name));
    // A null key or a failed insert leaves a Python error, which fetch_error takes up.
    if (!key || PyDict_SetItem(dict.get(), key.get(), object.get()) < 0) return fetch_error();
  }
  return dict;
}

PyObject* generate_random_dataset(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"default", "options", "seed"};
  // The docstring gives defaults for all three parameters; an omitted one arrives as null, which
  // read_request treats as its default.
  static const Signature sig = signature("generate_random_dataset", names, 0);
  return call_function<3>(sig, args, kwargs, [&](PyObject** arg) -> Result<Ref> {
    Request request = TW_TRY(read_request(arg));
    return dataset_object(self, std::move(request));
  });
}

// The data goes through a fresh Interpreter made from the dict by its
// Python constructor, as `Interpreter(data).eval_problem(problem, hints)`
// would, so ids start afresh at every call. The hints are read with the
// other arguments, before anything is drawn.
PyObject* generate_random_instance(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"default", "options", "seed", "hints"};
  static const Signature sig = signature("generate_random_instance", names, 0);
  return call_function<4>(sig, args, kwargs, [&](PyObject** arg) -> Result<Ref> {
    // The dataset arguments are converted first and hints after them, so a bad hint is found
    // before anything is drawn.
    Request request = TW_TRY(read_request(arg));
    std::optional<std::vector<HintName>> hints = TW_TRY(read_hint_names(arg[3]));
    Ref data = TW_TRY(dataset_object(self, std::move(request)));
    // The Interpreter class is looked up at each call; a null result is reported as the pending
    // Python error.
    PyTypeObject* interpreter_type = interpreter_class();
    if (interpreter_type == nullptr) return fetch_error();
    // Calling the class runs its Python constructor on the dict, so the data is converted exactly
    // as a user's Interpreter(data) call would convert it.
    Ref interpreter = Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(interpreter_type), data.get()));
    if (!interpreter) return fetch_error();
    // Nothing else holds the new interpreter, and the problem is copied
    // before any Python code can run again.
    PyProblem problem = value_of<PyProblem>(self);
    qeld::v1::Instance instance = TW_TRY(value_of<Interpreter>(interpreter.get()).eval_problem(problem, hints));
    return qeld::v1::to_python(instance);
  });
}

// METH_KEYWORDS functions take three arguments, but the table stores a PyCFunction. The cast goes
// through a plain function-pointer type, and CPython calls the function with its real three
// arguments.
PyCFunction keywords(PyObject* (*f)(PyObject*, PyObject*, PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Shared docstring pieces; adjacent string literals join into one text at compile time.
#define TW_ARGS_DOC                                                                                             \
  "Args\n-----\n"                                                                                               \
  "- `default` (optional): the hint used for every placeholder without an entry in `options`: a dict with the " \
  "optional keys `\"size\"` (the range of the lengths drawn for free axes and jagged sub-lists; default "       \
  "`closed(1, 5)`) and `\"value\"` (the range of the element values; default `closed(-1.0, 1.0)`).\n"          \
  "- `options` (optional): a dict from placeholder names to hints of the same form; an entry replaces the "    \
  "default hint as a whole, and names that are no placeholder of the problem are ignored.\n"                  \
  "- `seed` (optional): an integer from 0 to 2**64 - 1; the same seed gives the same data. When omitted, the " \
  "generator is seeded from the operating system's entropy.\n"

#define TW_RANGE_FORMS_DOC                                                                                      \
  "\nA range is given as one of:\n"                                                                              \
  "- a number `n`: exactly `n` (for sizes, a non-negative `int`);\n"                                           \
  "- a Python `range(a, b)` (step 1): from `a` included to `b` excluded;\n"                                    \
  "- a tuple `(a, b)`: from `a` included to `b` excluded, `None` for an unbounded end;\n"                      \
  "- a tuple of two bounds, or a dict `{\"start\": ..., \"end\": ...}`, each bound `\"Unbounded\"`, "           \
  "`{\"Included\": x}` or `{\"Excluded\": x}`.\n\n"                                                           \
  "The functions of `tarnwick.range` build these dicts: `tarnwick.range.size` builds size ranges "              \
  "(non-negative integers), `tarnwick.range.value` value ranges (floats), and `tarnwick.range` itself a size "  \
  "range when every argument is a non-negative integer and a value range otherwise.\n\n"

// In the example, c is sized by N, so N is drawn first and c's length is read from it.
#define TW_EXAMPLE_PROBLEM_DOC                                              \
  ">>> import builtins\n"                                                   \
  ">>> import tarnwick as tw\n"                                             \
  ">>> N = tw.Placeholder(\"N\", dtype=tw.DataType.INTEGER)\n"              \
  ">>> c = tw.Placeholder(\"c\", dtype=tw.DataType.FLOAT, shape=(N,))\n"    \
  ">>> x = tw.BinaryVar(\"x\", shape=(N,))\n"                               \
  ">>> i = tw.Element(\"i\", belong_to=(0, N))\n"                           \
  ">>> problem = tw.Problem(\"problem\")\n"                                 \
  ">>> problem += tw.sum(i, c[i] * x[i])\n"

// N is INTEGER and its values come from range(10, 20), so each draw is truncated to a whole number
// from 10 to 19, and c gets that many entries.
#define TW_EXAMPLE_OPTIONS_DOC                                                                                     \
  "...     options={'N': {\"value\": builtins.range(10, 20)}, 'c': {\"value\": tw.range.value.closed(-1.0, 1.0)}},\n" \
  "...     seed=123,\n"                                                                                           \
  "... )\n"

}  // namespace

// Method table for the problem class, ending in the all-null entry that CPython requires.
PyMethodDef problem_generation_methods[] = {
    {"generate_random_dataset", keywords(generate_random_dataset), METH_VARARGS | METH_KEYWORDS,
     "generate_random_dataset($self, default={}, options={}, seed=None)\n--\n\n"
     "Generates random instance data for every placeholder the problem uses.\n\n"
     "Placeholders whose shapes refer to other placeholders are generated after them, and the lengths their "
     "shapes fix are evaluated on the data generated so far.\n\n" TW_ARGS_DOC TW_RANGE_FORMS_DOC
     "Returns\n--------\n"
     "`dict`: the instance data by placeholder name, ready for `Interpreter`: a `float` for a scalar, a NumPy "
     "array for an array and a `JaggedArray` for a jagged array.\n\n"
     "Examples\n---------\n"
     "```python\n" TW_EXAMPLE_PROBLEM_DOC
     ">>> data = problem.generate_random_dataset(\n" TW_EXAMPLE_OPTIONS_DOC
     ">>> sorted(data)\n"
     "['N', 'c']\n"
     ">>> len(data['c']) == data['N']\n"
     "True\n"
     "```\n"},
    {"generate_random_instance", keywords(generate_random_instance), METH_VARARGS | METH_KEYWORDS,
     "generate_random_instance($self, default={}, options={}, seed=None, hints=None)\n--\n\n"
     "Generates random instance data as `generate_random_dataset` does and evaluates the problem on it into a "
     "`qeld.v1.Instance`, as `Interpreter(data).eval_problem(problem, hints)` would.\n\n" TW_ARGS_DOC
     "- `hints` (optional): the constraint hints to detect, as for `Interpreter.eval_problem`; `None` uses the "
     "default detection and an empty list disables it.\n" TW_RANGE_FORMS_DOC
     "Returns\n--------\n"
     "`instance`: a QELD v1 instance object.\n\n"
     "Examples\n---------\n"
     "```python\n" TW_EXAMPLE_PROBLEM_DOC
     ">>> instance = problem.generate_random_instance(\n" TW_EXAMPLE_OPTIONS_DOC
     "```\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tw::py
