// Module function load_mps.
#include "mps/convert_py.hpp"

#include <variant>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "mps/convert.hpp"
#include "mps/instance_data_py.hpp"
#include "util/interrupt.hpp"

namespace tw::py {

Result<Ref> load_mps_file(const std::string& path) {
  // An optional, so the data can be filled inside the inner scope and outlive the parsed record.
  std::optional<vossel::mps::InstanceData> data;
  {
    // The parsed record is dropped before the Python objects are made.
    vossel::mps::MpsResult parsed = vossel::mps::read_mps_file(path, check_interrupt);
    // A parse error becomes a ValueError carrying the reader's text; check_interrupt is passed so
    // the reader can be interrupted.
    if (auto* error = std::get_if<vossel::mps::MpsParseError>(&parsed)) return Error::value(error->text);
    data = vossel::mps::InstanceData::from_mps(std::get<vossel::mps::Mps>(parsed));
  }
  // Both the problem and the dictionary are built from the same instance data, so their
  // placeholder names and keys correspond.
  PyProblem problem = TW_TRY(get_corresponding_problem(*data));
  Ref dict = TW_TRY(instance_data_as_pydict(*data));
  // Wrap moves the built problem into a new Problem object.
  Ref problem_object = TW_TRY(wrap(problem_class(), std::move(problem)));
  // PyTuple_Pack takes its own references to both items, so the two Refs still release theirs when
  // they go out of scope.
  Ref pair = Ref::steal(PyTuple_Pack(2, problem_object.get(), dict.get()));
  if (!pair) return fetch_error();
  return pair;
}

namespace {

Result<Ref> load_mps(PyObject* path_object) {
  // A path that is not a string is reported as an error on the argument named path.
  std::string path = TW_TRY(for_argument("path", read_str(path_object)));
  return load_mps_file(path);
}

PyObject* load_mps_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"path"};
  static const Signature sig = signature("load_mps", names, 1);
  // The single parsed argument arrives as arg[0] and is handed on to load_mps.
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) { return load_mps(arg[0]); });
}

}  // namespace

PyMethodDef load_mps_function = keyword_function(
    "load_mps", load_mps_entry,
    "load_mps(path)\n--\n\n"
    "Load a MPS file as a set of `Problem` and dictionary for instance data");

}  // namespace tw::py
