/*
 * Implements the shared dataset-class operations between the vossel loader and Python. Each
 * operation turns a loader variant or a C-API call into a Result: a DatasetError becomes an
 * Error::value text, and a failed C-API call becomes the pending Python exception through
 * fetch_error. prepare creates the loader that available_names and load then read.
 */
#include "dataset/dataset_py.hpp"

#include <optional>

namespace tw::py::dataset_class {

namespace {

using vossel::DatasetError;
using vossel::DownloadError;
using vossel::FetchStatus;

// Decodes the bytes as UTF-8 into a Python str. With errors set to "replace", invalid bytes become
// replacement characters instead of causing a failure.
Result<Ref> str_ref(std::string_view text, const char* errors = nullptr) {
  Ref out = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), errors));
  if (!out) return fetch_error();
  return out;
}

}  // namespace

Result<bool> show_progress(PyObject* verbose_object) {
  // A missing argument counts as verbose. A given argument must read as a bool, and an error names
  // the argument "verbose".
  bool verbose = verbose_object == nullptr || TW_TRY(for_argument("verbose", read_bool(verbose_object)));
  if (!verbose) return false;
  Ref sys = Ref::steal(PyImport_ImportModule("sys"));
  if (!sys) return fetch_error();
  Ref out = Ref::steal(PyObject_GetAttrString(sys.get(), "stdout"));
  if (!out) return fetch_error();
  Ref isatty = Ref::steal(PyObject_CallMethod(out.get(), "isatty", nullptr));
  if (!isatty) return fetch_error();
  return read_bool(isatty.get());
}

Result<DatasetLoader> prepare(const DatasetClass& cls, bool show_progress) {
  // An exception of a signal handler that must reach the user unchanged;
  // the transfer stops on it like on any other.
  std::optional<Error> fatal;
  // Called by the download while it runs. PyErr_CheckSignals runs Python's signal handlers; a zero
  // return lets the transfer go on, and any raised exception becomes a DownloadError that stops
  // it.
  vossel::download::Poll poll = [&]() -> FetchStatus {
    if (PyErr_CheckSignals() == 0) return std::nullopt;
    Error error = fetch_error();
    if (is_fatal_error(error)) {
      fatal = std::move(error);
      // The fatal error is kept aside, and prepare returns it in place of this text.
      return DownloadError::of(DownloadError::Kind::Other, "interrupted");
    }
    return DownloadError::of(DownloadError::Kind::Other, error_class_name(error) + ": " + error.message);
  };
  auto created = DatasetLoader::create(cls.spec, show_progress, poll);
  // Checked before the created result, so the saved exception is returned instead of the
  // DatasetError the interrupt caused.
  if (fatal) return std::move(*fatal);
  if (auto* error = std::get_if<DatasetError>(&created)) return Error::value(cls.setup_prefix + error->text);
  return std::get<DatasetLoader>(std::move(created));
}

Result<Ref> available_names(const DatasetLoader& loader) {
  auto listed = loader.available_names();
  if (auto* error = std::get_if<DatasetError>(&listed)) return Error::value(error->text);
  const auto& names = std::get<std::vector<std::string>>(listed);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
  if (!list) return fetch_error();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // File names are bytes; one that is not UTF-8 still gets listed.
    Ref name = TW_TRY(str_ref(names[i], "replace"));
    // PyList_SET_ITEM takes over the reference, hence release.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name.release());
  }
  return list;
}

Result<Ref> instance_statistics(const DatasetClass& cls) {
  dataset::Statistics statistics = TW_TRY(dataset::read_statistics(cls.statistics, cls.stat_fields));
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  for (const auto& [name, stat] : statistics) {
    Ref record = Ref::steal(PyDict_New());
    if (!record) return fetch_error();
    for (std::size_t i = 0; i < stat.size(); ++i) {
      Ref count = Ref::steal(PyLong_FromUnsignedLongLong(stat[i]));
      // The count for index i goes under the field name at the same index of stat_fields.
      if (!count || PyDict_SetItemString(record.get(), cls.stat_fields[i], count.get()) < 0) return fetch_error();
    }
    Ref key = TW_TRY(str_ref(name));
    if (PyDict_SetItem(out.get(), key.get(), record.get()) < 0) return fetch_error();
  }
  return out;
}

Result<Ref> load(const DatasetClass& cls, const DatasetLoader& loader, PyObject* name_object) {
  std::string name = TW_TRY(for_argument("name", read_str(name_object)));
  auto path = loader.file_path(name);
  // A name the loader cannot resolve becomes the loader's error text.
  if (auto* error = std::get_if<DatasetError>(&path)) return Error::value(error->text);
  return cls.load_file(std::get<std::string>(path));
}

}  // namespace tw::py::dataset_class
