// Python class MeasuringTime of the main module (the legacy time record).
#include "old_sample_set/measuring_time_py.hpp"

#include "binding/classes.hpp"
#include "old_sample_set/time_record_py.hpp"

namespace tw::py {

using old_sample_set::PyMeasuringTime;
using old_sample_set::PySolvingTime;
using old_sample_set::PySystemTime;

namespace {

// A nested record from its dict under `key`: a missing key gives the
// default record, anything but a dict (None included) is refused.
template <class T>
Result<T> nested_from_dict(PyObject* dict, const char* key) {
  // The reference is held while the nested dict is converted. A missing key gives the default
  // record.
  Ref value = Ref::borrow(PyDict_GetItemString(dict, key));
  if (!value) return T{};
  // Example: {"solve": None} fails with "the value of the key 'solve' is not dict".
  if (!PyDict_Check(value.get())) return Error::value(std::string("the value of the key '") + key + "' is not dict");
  return time_record_from_dict<T>(value.get());
}

// The nested records of the constructor: None or not given is the default.
template <class T>
Result<T> read_nested(PyObject* object, PyTypeObject* type) {
  // Any other object goes to read_object together with the given class.
  if (object == nullptr || object == Py_None) return T{};
  return read_object<T>(object, type);
}

// The arguments are read in the order solve, system, total. The first failure returns, labelled
// with its argument name by for_argument.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"solve", "system", "total"};
    static const Signature sig = signature("MeasuringTime", names, 0);
    PyObject* arg[3];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<PySolvingTime> solve = for_argument("solve", read_nested<PySolvingTime>(arg[0], legacy_solving_time_class()));
    if (!solve.ok()) return finish(std::move(solve).error());
    Result<PySystemTime> system = for_argument("system", read_nested<PySystemTime>(arg[1], legacy_system_time_class()));
    if (!system.ok()) return finish(std::move(system).error());
    Result<std::optional<double>> total = for_argument("total", read_optional_f64(arg[2]));
    if (!total.ok()) return finish(std::move(total).error());
    // An absent or None total is handed to read_optional_f64 unchanged.
    return finish(wrap(type, PyMeasuringTime{*solve, *system, *total}));
  });
}

PyObject* get_solve(PyObject* self, void*) {
  // Reading solve wraps the nested record in a SolvingTime object. Setting it replaces the whole
  // nested record.
  return get_member<PyMeasuringTime>(self, [](const PyMeasuringTime& m) { return wrap(legacy_solving_time_class(), m.solve); });
}
int set_solve(PyObject* self, PyObject* value, void*) {
  return set_member<PyMeasuringTime>(
      self, value, "solve", [](PyObject* v) { return read_object<PySolvingTime>(v, legacy_solving_time_class()); },
      [](PyMeasuringTime& m, PySolvingTime v) { m.solve = v; });
}
PyObject* get_system(PyObject* self, void*) {
  return get_member<PyMeasuringTime>(self, [](const PyMeasuringTime& m) { return wrap(legacy_system_time_class(), m.system); });
}
int set_system(PyObject* self, PyObject* value, void*) {
  return set_member<PyMeasuringTime>(
      self, value, "system", [](PyObject* v) { return read_object<PySystemTime>(v, legacy_system_time_class()); },
      [](PyMeasuringTime& m, PySystemTime v) { m.system = v; });
}
PyObject* get_total(PyObject* self, void*) {
  return get_member<PyMeasuringTime>(self, [](const PyMeasuringTime& m) { return optional_float_object(m.total); });
}
int set_total(PyObject* self, PyObject* value, void*) {
  // Total goes through read_optional_f64, as it does in the constructor and in from_dict.
  return set_member<PyMeasuringTime>(self, value, "total", read_optional_f64,
                                     [](PyMeasuringTime& m, std::optional<double> v) { m.total = v; });
}

const char kDoc[] =
    "MeasuringTime(solve=None, system=None, total=None)\n--\n\n"
    "A class for storing time to be measured.\n\n"
    "Attributes\n"
    "-----------\n"
    "- `solve` (`SolvingTime`): Time to solve the problem.\n"
    "- `system` (`SystemTime`): Time to measure system time.\n"
    "- `total` (`float`, optional): Total time to solve the problem. Defaults to None.\n";

PyTypeObject* build() {
  static const TimeMethodDocs docs =
      time_method_docs("MeasuringTime", "If a key is not the name of the `MeasuringTime` fields, the value value is ignored.",
                       "A dict whose keys are name of the MeasuringTime's fields.");
  static PyGetSetDef getset[] = {
      {"solve", get_solve, set_solve, nullptr, nullptr},
      {"system", get_system, set_system, nullptr, nullptr},
      {"total", get_total, set_total, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  using Forms = FormMethods<PyMeasuringTime, legacy_measuring_time_class, measuring_time_dict, measuring_time_from_dict>;
  // str and repr both use text_slot, so both show the same text.
  ClassSpec spec = value_class_spec<PyMeasuringTime, legacy_measuring_time_class>(
      "tarnwick.MeasuringTime", kDoc, construct, text_slot<PyMeasuringTime>, text_slot<PyMeasuringTime>);
  spec.methods = form_method_table<Forms>(nullptr, docs.table());
  spec.getset = getset;
  return build_class(spec);
}

}  // namespace

// The nested records become dicts rather than objects, and total goes through
// optional_float_object.
Result<Ref> measuring_time_dict(const PyMeasuringTime& value) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  if (Status s = set_item(dict.get(), "solve", time_record_dict(value.solve)); !s.ok()) return std::move(s).error();
  if (Status s = set_item(dict.get(), "system", time_record_dict(value.system)); !s.ok()) return std::move(s).error();
  if (Status s = set_item(dict.get(), "total", optional_float_object(value.total)); !s.ok()) return std::move(s).error();
  return dict;
}

// Missing solve or system keys give default records, and any key other than the three names is
// ignored.
Result<PyMeasuringTime> measuring_time_from_dict(PyObject* dict) {
  PyMeasuringTime out;
  Result<PySolvingTime> solve = nested_from_dict<PySolvingTime>(dict, "solve");
  if (!solve.ok()) return std::move(solve).error();
  out.solve = *solve;
  Result<PySystemTime> system = nested_from_dict<PySystemTime>(dict, "system");
  if (!system.ok()) return std::move(system).error();
  out.system = *system;
  Ref total = Ref::borrow(PyDict_GetItemString(dict, "total"));
  Result<std::optional<double>> t = read_optional_f64(total.get());
  if (!t.ok()) return std::move(t).error();
  out.total = *t;
  return out;
}

PyTypeObject* legacy_measuring_time_class() { return class_once<build>(); }

}  // namespace tw::py
