// Module function load_qplib.
#include "qplib_format/load_qplib_py.hpp"

#include <functional>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "qplib_format/convert.hpp"
#include "qplib_format/instance_data_py.hpp"
#include "util/interrupt.hpp"

namespace tw::py {

namespace {

using vossel::qplib::InstanceData;
using vossel::qplib::QplibFile;

// The reader's value, or its error as a ValueError with the error's text.
template <class T>
Result<T> raised(vossel::qplib::Parsed<T> parsed) {
  // Index 0 of the reader's variant holds the value and index 1 the error; the error's text
  // becomes a value error, and the value is moved out of the variant.
  if (parsed.index() != 0) return Error::value(std::get<1>(parsed).text());
  return std::get<0>(std::move(parsed));
}

// A null result from PyFloat_FromDouble leaves a Python exception set, which fetch_error turns
// into the returned error.
Result<Ref> float_object(double value) {
  Ref out = Ref::steal(PyFloat_FromDouble(value));
  if (!out) return fetch_error();
  return out;
}

// The file's starting points and names, as written, in this key order.
Result<Ref> extra_data_as_pydict(const QplibFile& file) {
  // Each value is made only when the loop reaches it, so the first failure stops the work before
  // any later object is built; the dict keeps this insertion order.
  const std::pair<const char*, std::function<Result<Ref>()>> entries[] = {
      {"default_starting_x", [&] { return float_object(file.default_starting_x); }},
      {"starting_x", [&] { return entries_as_pydict(file.starting_x); }},
      {"default_starting_y", [&] { return float_object(file.default_starting_y); }},
      {"starting_y", [&] { return entries_as_pydict(file.starting_y); }},
      {"default_starting_z", [&] { return float_object(file.default_starting_z); }},
      {"starting_z", [&] { return entries_as_pydict(file.starting_z); }},
      {"var_names", [&] { return entries_as_pydict(file.var_names); }},
      {"constr_names", [&] { return entries_as_pydict(file.constr_names); }},
  };
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [key, make] : entries) {
    Ref value = TW_TRY(make());
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) return fetch_error();
  }
  return dict;
}

Result<Ref> load_qplib(PyObject* path_object, PyObject* extra_object) {
  std::string path = TW_TRY(for_argument("path", read_str(path_object)));
  // When load_extra_data is omitted its slot is null and counts as false, and the && skips
  // read_bool; a read failure is reported under the argument's name.
  bool load_extra_data = extra_object != nullptr && TW_TRY(for_argument("load_extra_data", read_bool(extra_object)));
  // Calls from Python always apply the infinity threshold.
  return load_qplib_file(path, true, load_extra_data);
}

PyObject* load_qplib_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"path", "load_extra_data"};
  // Static locals: the names and the signature are set up on the first call and reused by later
  // ones.
  static const Signature sig = signature("load_qplib", names, 1);
  return call_function<2>(sig, args, kwargs, [](PyObject** arg) { return load_qplib(arg[0], arg[1]); });
}

}  // namespace

Result<Ref> load_qplib_file(const std::string& path, bool apply_threshold, bool load_extra_data) {
  // check_interrupt is passed to the reader as its interrupt check.
  QplibFile file = TW_TRY(raised(QplibFile::from_file(path, check_interrupt)));
  // Must run before gen_instance_data, which reads `file`, so the instance data holds the values
  // after the threshold.
  if (apply_threshold) file.apply_infinity_threshold();
  InstanceData data = TW_TRY(raised(InstanceData::gen_instance_data(file)));
  // The problem is built from `data` alone; the numbers reach Python separately in the
  // instance-data dict, whose keys match the problem's placeholder names.
  Ref problem = TW_TRY(wrap(problem_class(), TW_TRY(qplib::get_corresponding_problem(data))));
  Ref instance_data = TW_TRY(instance_data_as_pydict(data));
  Ref out;
  if (load_extra_data) {
    Ref extra = TW_TRY(extra_data_as_pydict(file));
    // PyTuple_Pack takes its own references to the items, so these Refs still release theirs when
    // they leave scope.
    out = Ref::steal(PyTuple_Pack(3, problem.get(), instance_data.get(), extra.get()));
  } else {
    out = Ref::steal(PyTuple_Pack(2, problem.get(), instance_data.get()));
  }
  // A failed pack leaves a Python exception set, which fetch_error turns into the returned error.
  if (!out) return fetch_error();
  return out;
}

// The first line followed by "--" and a blank line is the CPython form from which the function's
// signature is read for introspection.
PyMethodDef load_qplib_function = keyword_function(
    "load_qplib", load_qplib_entry,
    "load_qplib(path, load_extra_data=False)\n--\n\n"
    "Load a QPLIB file as a problem and its instance data.\n\n"
    "Every QPLIB file maps onto one generic quadratic problem with a vector of binary (`xb`), integer (`xi`) and "
    "real (`xr`) decision variables; the file's numbers fill the problem's placeholders through the instance "
    "data. Values whose magnitude reaches the file's infinity value become infinite bounds and sides.\n\n"
    "The file's final sections (the starting points of x, of y (Lagrange multipliers) and of z (dual variables), "
    "and the variable and constraint names) are not linked to the problem and are not part of the instance data. "
    "With `load_extra_data=True` they are returned as a third dictionary, raw as in the file: they are keyed by "
    "the file's variable or constraint indices (from 0), which do not match the indices of the instance data.\n\n"
    "Args\n-----\n"
    "- `path` (`str`): The path of the QPLIB file.\n"
    "- `load_extra_data` (`bool`, optional): Whether to return the extra data as well. Defaults to `False`.\n\n"
    "Returns\n--------\n"
    "`tuple[Problem, dict]`: The problem and its instance data, when `load_extra_data` is false.\n\n"
    "`tuple[Problem, dict, dict]`: The problem, its instance data and the extra data (keys "
    "\"default_starting_x\", \"starting_x\", \"default_starting_y\", \"starting_y\", \"default_starting_z\", "
    "\"starting_z\", \"var_names\", \"constr_names\"), when `load_extra_data` is true.\n\n"
    "Raises\n-------\n"
    "- `ValueError`: The file cannot be opened, does not follow the QPLIB format, refers to a variable, list "
    "entry or constraint it does not have, or declares more than 10,000,000 variables or constraints.\n");

}  // namespace tw::py
