#pragma once
// The shared body of the classes of `tarnwick.dataset`: each object holds
// the loader of one benchmark set, whose folder is ready once construction
// returns. A class is a row of set-specific parts (DatasetClass); the
// methods are instantiated per row.
#include "binding/args.hpp"
#include "dataset/statistics.hpp"
#include "vossel_dataset/src/dataset/loader.hpp"

namespace tw::py {

struct DatasetClass {
  const char* qualified_name;  // "tarnwick.dataset.Miplib"
  const char* doc;
  const vossel::dataset::DatasetSpec& spec;
  const char* setup_prefix;  // "Failed to setup MIPLIB dataset: "
  const char* load_doc;
  // Reads one instance file into the (problem, dict) tuple.
  Result<Ref> (*load_file)(const std::string& path);
  const std::string_view& statistics;  // the JSON text of the size figures
  const dataset::StatFields& stat_fields;
};

namespace dataset_class {

using vossel::dataset::DatasetLoader;

// Whether the progress line is shown: only with `verbose` and only when
// Python's standard output is a terminal; every failure of asking is raised
// as it is.
Result<bool> show_progress(PyObject* verbose_object);
// Prepares the set's folder, downloading it with Python's signal handlers
// polled; a handler's KeyboardInterrupt (or any exception that must not be
// swallowed) is raised as it is, any other failure as the set's ValueError.
Result<DatasetLoader> prepare(const DatasetClass& cls, bool show_progress);
Result<Ref> available_names(const DatasetLoader& loader);
Result<Ref> instance_statistics(const DatasetClass& cls);
Result<Ref> load(const DatasetClass& cls, const DatasetLoader& loader, PyObject* name_object);

template <const DatasetClass& C>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    static const char* const names[] = {"verbose"};
    static const Signature sig = signature(type_name(type), names, 0);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<bool> progress = show_progress(arg[0]);
    if (!progress.ok()) return finish(std::move(progress).error());
    Result<DatasetLoader> loader = prepare(C, *progress);
    if (!loader.ok()) return finish(std::move(loader).error());
    return finish(wrap(type, std::move(loader).value()));
  });
}

template <const DatasetClass& C>
PyObject* load_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name"};
    static const Signature sig = signature("load", names, 1);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    return finish(load(C, value_of<DatasetLoader>(self), arg[0]));
  });
}

inline PyObject* get_available_names(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(available_names(value_of<DatasetLoader>(self))); });
}

template <const DatasetClass& C>
PyObject* get_instance_statistics(PyObject*, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(instance_statistics(C)); });
}

template <const DatasetClass& C>
PyTypeObject* build() {
  static PyMethodDef methods[] = {
      keyword_method("load", load_method<C>, C.load_doc),
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getset[] = {
      {"available_names", get_available_names, nullptr, "List of available problem names.", nullptr},
      {"instance_statistics", get_instance_statistics<C>, nullptr,
       "Dict of name to problem size, i.e. number of binary/integer/real variable and number of "
       "equality/inequality constraints",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec spec = class_spec<DatasetLoader>(C.qualified_name, C.doc, construct<C>);
  spec.methods = methods;
  spec.getset = getset;
  return build_class(spec);
}

}  // namespace dataset_class

}  // namespace tw::py
