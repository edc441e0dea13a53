// Python classes SolvingTime, SystemTime and MeasuringTime.
#include "sample_set/time_py.hpp"

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/record_py.hpp"

namespace tw::py {

namespace {

// The static_cast picks the append_text overload that takes T, so one template serves all three
// record classes.
template <class T>
constexpr auto text = record_text<T, static_cast<void (*)(std::string&, const T&)>(append_text)>;

// Getters take the field's position as their closure.
std::size_t field_index(void* closure) { return reinterpret_cast<std::uintptr_t>(closure); }
// Stores a field position in the closure pointer itself; field_index reads it back. For example,
// position 3 is stored as pointer value 3.
void* field_closure(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)); }

PyObject* get_solving_field(PyObject* self, void* closure) {
  // Each read returns a new float built from the field at the closure's position.
  return PyFloat_FromDouble(value_of<PySolvingTime>(self).fields[field_index(closure)]);
}

PyObject* get_system_field(PyObject* self, void* closure) {
  const std::optional<double>& field = value_of<PySystemTime>(self).fields[field_index(closure)];
  // An absent field reads as None, not as 0.0.
  return field ? PyFloat_FromDouble(*field) : Py_NewRef(Py_None);
}

template <std::size_t N>
PyGetSetDef* field_getters(const std::array<const char*, N>& names, getter get) {
  // Built once per class and kept with it for the life of the process.
  auto* table = new PyGetSetDef[N + 1];
  for (std::size_t i = 0; i < N; ++i) table[i] = {names[i], get, nullptr, nullptr, field_closure(i)};
  // The all-null entry ends the table, as CPython needs for a getset list.
  table[N] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  return table;
}

// Parses float arguments into `out`: the given ones only, each through
// Python's float conversion, its TypeError naming the parameter.
template <std::size_t N>
Status read_floats(const char* function, const std::array<const char*, N>& names, PyObject* args,
                   PyObject* kwargs, bool none_is_absent, std::array<std::optional<double>, N>& out) {
  const Signature sig{function, names.data(), N, 0, N};
  // parse_arguments fills each slot, leaving nullptr for each parameter not passed.
  PyObject* arg[N];
  if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return s;
  for (std::size_t i = 0; i < N; ++i) {
    // With none_is_absent, SystemTime treats None like a missing argument. SolvingTime passes
    // false, so None reaches read_float like any other value.
    if (arg[i] == nullptr || (none_is_absent && arg[i] == Py_None)) continue;
    // The first value that fails stops the loop. Both callers discard out when an error comes
    // back.
    out[i] = TW_TRY(for_argument(names[i], read_float(arg[i])));
  }
  return ok_status();
}

PyObject* new_solving_time(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    std::array<std::optional<double>, 6> given;
    if (Status s = read_floats("SolvingTime", kSolvingTimeFields, args, kwargs, false, given); !s.ok()) {
      return finish(std::move(s).error());
    }
    PySolvingTime time;
    // For example, SolvingTime(solving_time=2) gives fields 0, 0, 0, 2, 0, 0.
    for (std::size_t i = 0; i < given.size(); ++i) time.fields[i] = given[i].value_or(0.0);
    return finish(wrap(type, time));
  });
}

PyObject* new_system_time(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    PySystemTime time;
    // Reads straight into the record's optional fields, since a field not given stays absent.
    if (Status s = read_floats("SystemTime", kSystemTimeFields, args, kwargs, true, time.fields); !s.ok()) {
      return finish(std::move(s).error());
    }
    return finish(wrap(type, time));
  });
}

PyObject* new_measuring_time(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"solving_time", "system_time"};
    static const Signature sig = signature("MeasuringTime", names, 0);
    PyObject* arg[2];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    PyMeasuringTime time;
    // A missing or None solving_time keeps the default all-zero record.
    if (arg[0] != nullptr && arg[0] != Py_None) {
      Result<PySolvingTime> solving = for_argument("solving_time", read_object<PySolvingTime>(arg[0], solving_time_class()));
      if (!solving.ok()) return finish(std::move(solving).error());
      time.solving_time = *solving;
    }
    // A missing or None system_time keeps all five system fields absent.
    if (arg[1] != nullptr && arg[1] != Py_None) {
      Result<PySystemTime> system = for_argument("system_time", read_object<PySystemTime>(arg[1], system_time_class()));
      if (!system.ok()) return finish(std::move(system).error());
      time.system_time = *system;
    }
    return finish(wrap(type, time));
  });
}

// total of the six solving fields, summed in time.cpp.
PyObject* solving_total(PyObject* self, PyObject*) { return PyFloat_FromDouble(total(value_of<PySolvingTime>(self))); }
// Adds the present system times after the solving times, as total in time.cpp does.
PyObject* measuring_total(PyObject* self, PyObject*) {
  return PyFloat_FromDouble(total(value_of<PyMeasuringTime>(self)));
}
PyObject* view_solving_time(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    // Wraps the measuring record's embedded solving part in a SolvingTime object. That class
    // defines only getters, so the result can't be changed through its attributes.
    return finish(wrap(solving_time_class(), value_of<PyMeasuringTime>(self).solving_time));
  });
}
PyObject* view_system_time(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    // Wraps the embedded system part in a SystemTime object, which also has no setters.
    return finish(wrap(system_time_class(), value_of<PyMeasuringTime>(self).system_time));
  });
}

PyMethodDef solving_methods[] = {
    {"total", solving_total, METH_NOARGS, "total($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef measuring_methods[] = {
    {"total", measuring_total, METH_NOARGS,
     "total($self)\n--\n\nReturns the total time measurred, across both `SolvingTime` and `SystemTime`."},
    {"view_solving_time", view_solving_time, METH_NOARGS,
     "view_solving_time($self)\n--\n\nReturns a readonly view of the internal `SolvingTime` field."},
    {"view_system_time", view_system_time, METH_NOARGS,
     "view_system_time($self)\n--\n\nReturns a readonly view of the internal `SystemTime` field."},
    {nullptr, nullptr, 0, nullptr},
};

// SolvingTime sets only a repr slot, so its str output matches its repr.
PyTypeObject* build_solving_time() {
  ClassSpec spec = class_spec<PySolvingTime>(
      "tarnwick.experimental.SolvingTime",
      "SolvingTime(compiling_time=0.0, transpiling_time=0.0, preprocess_time=0.0, solving_time=0.0, "
      "decoding_time=0.0, postprocess_time=0.0)\n--\n\n",
      new_solving_time);
  spec.methods = solving_methods;
  // One getter per name in kSolvingTimeFields, each carrying its field position as its closure.
  spec.getset = field_getters(kSolvingTimeFields, get_solving_field);
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(text<PySolvingTime>)}};
  return without_docstring(build_class(spec));
}

PyTypeObject* build_system_time() {
  ClassSpec spec = class_spec<PySystemTime>(
      "tarnwick.experimental.SystemTime",
      "SystemTime(posting_time=None, request_queuing_time=None, fetching_problem_time=None, "
      "fetching_result_time=None, deserialize_time=None)\n--\n\n",
      new_system_time);
  spec.getset = field_getters(kSystemTimeFields, get_system_field);
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(text<PySystemTime>)}};
  return without_docstring(build_class(spec));
}

// MeasuringTime gets no getset table; its two parts can only be reached through the view methods.
PyTypeObject* build_measuring_time() {
  ClassSpec spec = class_spec<PyMeasuringTime>("tarnwick.experimental.MeasuringTime",
                                               "MeasuringTime(solving_time=None, system_time=None)\n--\n\n",
                                               new_measuring_time);
  spec.methods = measuring_methods;
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(text<PyMeasuringTime>)}};
  return without_docstring(build_class(spec));
}

// Index 0 is solving_time and index 1 is system_time, matching the branch in
// read_measuring_time_dict_form.
constexpr const char* kMeasuringTimeFields[] = {"solving_time", "system_time"};

Result<PySolvingTime> read_solving_time_dict_form(PyObject* object) {
  PySolvingTime time;
  Status s = dict_form::read_record(object, {"PySolvingTime", kSolvingTimeFields}, [&](std::size_t i, PyObject* v) -> Status {
    // Each field is read as a float and stored at the index read_record passes, which is its
    // position in kSolvingTimeFields.
    time.fields[i] = TW_TRY(dict_form::read_f64(v));
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return time;
}

Result<PySystemTime> read_system_time_dict_form(PyObject* object) {
  PySystemTime time;
  Status s = dict_form::read_record(object, {"PySystemTime", kSystemTimeFields, true}, [&](std::size_t i, PyObject* v) -> Status {
    // The value from read_optional_f64 goes straight into the optional field, so it keeps the same
    // present or absent state.
    time.fields[i] = TW_TRY(dict_form::read_optional_f64(v));
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return time;
}

}  // namespace

PyTypeObject* solving_time_class() { return class_once<build_solving_time>(); }
PyTypeObject* system_time_class() { return class_once<build_system_time>(); }
PyTypeObject* measuring_time_class() { return class_once<build_measuring_time>(); }

// The set getters and set_dict_form's callers use this to hand out a MeasuringTime object.
Result<Ref> to_python(const PyMeasuringTime& time) { return wrap(measuring_time_class(), time); }

Result<PyMeasuringTime> read_measuring_time(PyObject* object) {
  return read_object<PyMeasuringTime>(object, measuring_time_class());
}

// Builds nested plain dicts, keyed by the names in the field tables, with an absent system time
// written as None.
Result<Ref> dict_form_of(const PyMeasuringTime& time) {
  using dict_form::put;
  Ref solving = Ref::steal(PyDict_New());
  Ref system = Ref::steal(PyDict_New());
  Ref out = Ref::steal(PyDict_New());
  // All three dicts are created before any is filled, so a failed allocation returns before any
  // insert. Each dict already made is released by its Ref.
  if (!solving || !system || !out) return fetch_error();
  for (std::size_t i = 0; i < kSolvingTimeFields.size(); ++i) {
    TW_TRY(put(solving.get(), kSolvingTimeFields[i], PyFloat_FromDouble(time.solving_time.fields[i])));
  }
  for (std::size_t i = 0; i < kSystemTimeFields.size(); ++i) {
    const std::optional<double>& field = time.system_time.fields[i];
    TW_TRY(put(system.get(), kSystemTimeFields[i], field ? PyFloat_FromDouble(*field) : Py_NewRef(Py_None)));
  }
  // Both inner dicts are released to put, so out becomes their only holder here.
  TW_TRY(put(out.get(), "solving_time", solving.release()));
  TW_TRY(put(out.get(), "system_time", system.release()));
  return out;
}

Result<PyMeasuringTime> read_measuring_time_dict_form(PyObject* object) {
  PyMeasuringTime time;
  Status s = dict_form::read_record(object, {"PyMeasuringTime", kMeasuringTimeFields}, [&](std::size_t i, PyObject* v) -> Status {
    // Index 0 reads the solving part; any other index can only be 1, the system part.
    if (i == 0) {
      time.solving_time = TW_TRY(read_solving_time_dict_form(v));
    } else {
      time.system_time = TW_TRY(read_system_time_dict_form(v));
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return time;
}

}  // namespace tw::py
