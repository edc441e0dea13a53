// Module function extract_variables.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/visit/model_object_py.hpp"
#include "extract_variables/extract_variables.hpp"

namespace tw::py {

namespace {

// With one argument there is only one check: an object of no supported kind gives the
// unsupported-object error before any walk.
Result<Ref> extract_variables(PyObject* obj) {
  std::optional<ModelObject> model = TW_TRY(extract_model_object(obj));
  if (!model) return unsupported_object(obj);
  // Each distinct variable is returned once, in the order the walk first meets it, and is
  // converted to its Python object in that order.
  return to_python_sequence(SequenceType::List, extract_variables(*model));
}

PyObject* extract_variables_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"obj"};
  static const Signature sig = signature("extract_variables", names, 1);
  // arg[0] holds the single parameter named in `names`, obj.
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) { return extract_variables(arg[0]); });
}

}  // namespace

// The example's output follows the walk order that extract_variables keeps and not the order of
// the names, so a variable reached earlier in the problem's structure is listed earlier.
PyMethodDef extract_variables_function = keyword_function(
    "extract_variables", extract_variables_entry,
    "extract_variables(obj)\n--\n\n"
    "Extract all variables from the given object without duplication.\n\n"
    "The variables are listed in the order in which a depth-first traversal of the object visits them, each only "
    "at its first appearance.\n\n"
    "Args\n-----\n"
    "- `obj`: An expression defined by Tarnwick's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a "
    "list of forall object.\n\n"
    "Returns\n--------\n"
    "`list`: A list of variables: `Placeholder`, `Element`, `ArrayLength`, `BinaryVar`, `IntegerVar`, "
    "`ContinuousVar`, `SemiIntegerVar` and `SemiContinuousVar` objects.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> n = tw.Placeholder(\"n\")\n"
    ">>> i = tw.Element(\"i\", belong_to=n)\n"
    ">>> x = tw.BinaryVar(\"x\", shape=[10])\n"
    ">>> y = tw.IntegerVar(\"y\", shape=[10], lower_bound=0, upper_bound=5)\n"
    ">>> z = tw.ContinuousVar(\"z\", shape=[10], lower_bound=0, upper_bound=5)\n"
    ">>> problem = tw.Problem(\"problem\")\n"
    ">>> problem += tw.sum(i, x[i])\n"
    ">>> problem += tw.Constraint(\"c\", y[i] == 1, forall=i)\n"
    ">>> problem += tw.CustomPenaltyTerm(\"p\", z[i], forall=i)\n"
    ">>> [v.name for v in tw.extract_variables(problem)]\n"
    "['i', 'n', 'x', 'y', 'z']\n"
    "```\n");

}  // namespace tw::py
