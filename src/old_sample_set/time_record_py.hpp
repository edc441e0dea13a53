#pragma once
// The Python classes of the flat legacy time records (SolvingTime,
// SystemTime): one property per optional time, reached by its index, and the
// dict and JSON forms. MeasuringTime nests them through the functions below.
#include <cstdint>
#include <string>

#include "binding/value_args.hpp"
#include "binding/value_class.hpp"
#include "old_sample_set/time_record.hpp"

namespace tw::py {

// The dict form: each field name to a float or None, in field order.
template <class T>
Result<Ref> time_record_dict(const T& record) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (std::size_t i = 0; i < T::kCount; ++i)
    if (Status s = set_item(dict.get(), T::Names::fields[i], optional_float_object(record.values[i])); !s.ok())
      return std::move(s).error();
  return dict;
}

// From a dict: a field missing or None is absent; the first value that is
// not a float fails with its conversion error, unnamed. Other keys are ignored.
template <class T>
Result<T> time_record_from_dict(PyObject* dict) {
  T out;
  for (std::size_t i = 0; i < T::kCount; ++i) {
    Ref key = Ref::steal(PyUnicode_FromString(T::Names::fields[i]));
    if (!key) return fetch_error();
    // Held while it converts: its conversion may run code that changes the dict.
    Ref value = Ref::borrow(PyDict_GetItemWithError(dict, key.get()));
    if (!value && PyErr_Occurred()) return fetch_error();
    Result<std::optional<double>> time = read_optional_f64(value.get());
    if (!time.ok()) return std::move(time).error();
    out.values[i] = *time;
  }
  return out;
}

// Method docstrings shared by the three time classes, the class name put in.
struct TimeMethodDocs {
  std::string to_dict, from_dict, to_json, from_json;
  FormDocs table() const { return {to_dict.c_str(), from_dict.c_str(), to_json.c_str(), from_json.c_str()}; }
};
TimeMethodDocs time_method_docs(const char* name, const char* from_dict_keys, const char* to_dict_returns);

// A class built from `Names` with its docstrings; `Class` is its accessor.
template <class T, PyTypeObject* (*Class)()>
struct TimeRecordClass {
  using Names = typename T::Names;

  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
      static const Signature sig{Names::name, Names::fields, T::kCount, 0, T::kCount};
      PyObject* arg[T::kCount];
      if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
      T record;
      for (std::size_t i = 0; i < T::kCount; ++i) {
        Result<std::optional<double>> time = read_optional_f64(arg[i]);
        if (!time.ok()) return finish(argument_error(Names::fields[i], std::move(time).error()));
        record.values[i] = *time;
      }
      return finish(wrap(type, record));
    });
  }

  static std::size_t index(void* closure) { return reinterpret_cast<std::uintptr_t>(closure); }

  static PyObject* get(PyObject* self, void* closure) {
    return get_member<T>(self, [&](const T& r) { return optional_float_object(r.values[index(closure)]); });
  }
  static int set(PyObject* self, PyObject* value, void* closure) {
    std::size_t i = index(closure);
    return set_member<T>(self, value, Names::fields[i], read_optional_f64,
                         [&](T& r, std::optional<double> v) { r.values[i] = v; });
  }

  // The class: `doc` its docstring, `to_dict_returns` the return line of
  // to_dict and `from_dict_keys` the sentence on ignored keys.
  static PyTypeObject* build(const char* doc, const char* from_dict_keys, const char* to_dict_returns) {
    static const TimeMethodDocs docs = time_method_docs(Names::name, from_dict_keys, to_dict_returns);
    static PyGetSetDef getset[T::kCount + 1] = {};
    for (std::size_t i = 0; i < T::kCount; ++i)
      getset[i] = {Names::fields[i], get, set, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i))};
    // The class keeps pointing at its name: it must outlive the class.
    static const std::string qualified_name = std::string("tarnwick.") + Names::name;
    ClassSpec spec = value_class_spec<T, Class>(qualified_name.c_str(), doc, construct, text_slot<T>, text_slot<T>);
    spec.methods = form_method_table<FormMethods<T, Class, time_record_dict<T>, time_record_from_dict<T>>>(
        nullptr, docs.table());
    spec.getset = getset;
    return build_class(spec);
  }
};


}  // namespace tw::py
