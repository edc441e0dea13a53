// Module function extract_nodes.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/visit/model_object_py.hpp"
#include "extract_nodes/extract_nodes.hpp"

namespace tw::py {

namespace {

// Adds the node classes that are this very class object: a node matches by
// the identity of its class, so `object` or a class that shows no node adds
// nothing.
Status add_class(NodeClassSet& classes, PyObject* requested) {
  // Scans all 33 code and kind pairs the table allows. A pair is added only when its class object
  // is `requested` itself, compared by pointer, so a subclass of a node class never matches.
  for (std::size_t code = 0; code < std::size(kNodeKinds); ++code) {
    for (std::uint8_t kind = 0; kind < kNodeKinds[code]; ++kind) {
      PyTypeObject* type = node_class(static_cast<NodeCode>(code), kind);
      // A null class is taken as a failed look-up, and the error is reported through fetch_error
      // rather than skipped.
      if (type == nullptr) return fetch_error();
      if (reinterpret_cast<PyObject*>(type) == requested) classes.add(static_cast<NodeCode>(code), kind);
    }
  }
  return ok_status();
}

// `class_or_tuple`: a class, or a tuple of classes (possibly none).
Result<NodeClassSet> read_classes(PyObject* object) {
  NodeClassSet classes;
  // A single class is handled like a one-class tuple; a class that is no node class leaves the set
  // empty, so the later search finds nothing.
  if (PyType_Check(object)) {
    if (Status s = add_class(classes, object); !s.ok()) return std::move(s).error();
    return classes;
  }
  // Anything that is neither a class nor a tuple, a list for example, is a TypeError naming its
  // type.
  if (!PyTuple_Check(object)) {
    std::string name = TW_TRY(type_dunder_name(object));
    return Error::type("2nd arg of extract_node() must be a type or tuple of types, but the given type is " + name);
  }
  // An empty tuple gives an empty set, and find_nodes then skips the walk and returns no nodes.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(object); ++i) {
    PyObject* item = PyTuple_GET_ITEM(object, i);
    if (!PyType_Check(item)) {
      // When the item's type name cannot be read, the error says "unknown type" instead.
      std::optional<std::string> name = TW_TRY(attempt(type_dunder_name(item)));
      return unsupported_type(name ? *name : "unknown type");
    }
    if (Status s = add_class(classes, item); !s.ok()) return std::move(s).error();
  }
  return classes;
}

Result<Ref> extract_nodes(PyObject* obj, PyObject* class_or_tuple) {
  // The classes are read before the object is looked at, so a bad second
  // argument is reported even when the first is unsupported too.
  NodeClassSet classes = TW_TRY(for_argument("class_or_tuple", read_classes(class_or_tuple)));
  // An absent model object, as opposed to an error, means `obj` is of no supported kind.
  std::optional<ModelObject> model = TW_TRY(extract_model_object(obj));
  if (!model) return unsupported_object(obj);
  // The nodes are converted to Python in walk order, each parent before its children; a node met
  // twice appears twice in the list.
  return to_python_sequence(SequenceType::List, find_nodes(*model, classes),
                            [](const TreeRef* node) { return node_to_python(*node); });
}

PyObject* extract_nodes_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"obj", "class_or_tuple"};
  static const Signature sig = signature("extract_nodes", names, 2);
  // arg[0] and arg[1] hold the parameters in the order of `names`: obj, then class_or_tuple.
  return call_function<2>(sig, args, kwargs, [](PyObject** arg) { return extract_nodes(arg[0], arg[1]); });
}

}  // namespace

// The text before "--" is the signature that Python's introspection reads; the rest is the help
// text.
PyMethodDef extract_nodes_function = keyword_function(
    "extract_nodes", extract_nodes_entry,
    "extract_nodes(obj, class_or_tuple)\n--\n\n"
    "Extract all nodes from the given object.\n\n"
    "Args\n-----\n"
    "- `obj`: An expression defined by Tarnwick's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a "
    "list of forall object.\n"
    "- `class_or_tuple`: A type or tuple of types of nodes to be extracted.\n\n"
    "Returns\n--------\n"
    "`list`: A list of nodes whose type is `type`.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> a = tw.Placeholder(\"a\")\n"
    ">>> b = tw.Placeholder(\"b\")\n"
    ">>> nodes = tw.extract_nodes(a + b, tw.Placeholder)\n"
    ">>> tw.is_same(nodes[0], a) and tw.is_same(nodes[1], b)\n"
    "True\n"
    "```\n\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> a = tw.Placeholder(\"a\")\n"
    ">>> b = tw.Placeholder(\"b\")\n"
    ">>> x = tw.BinaryVar(\"x\")\n"
    ">>> y = tw.ContinuousVar(\"y\", lower_bound=0, upper_bound=1)\n"
    ">>> expr = a * x + b * y + 123\n"
    ">>> tw.extract_nodes(expr, (tw.BinaryVar, tw.Placeholder))\n"
    "[Placeholder(name='a', ndim=0), BinaryVar(name='x', shape=[]), Placeholder(name='b', ndim=0)]\n"
    "```\n");

}  // namespace tw::py
