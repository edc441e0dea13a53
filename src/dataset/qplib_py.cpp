// Python class dataset.Qplib: the QPLIB benchmark set.
#include "binding/classes.hpp"
#include "dataset/dataset_py.hpp"
#include "qplib_format/load_qplib_py.hpp"

namespace tw::py {

namespace {

// Unlike load_qplib, the set's files are read without the infinity
// threshold: values at or beyond a file's infinity stay as written.
Result<Ref> load_set_file(const std::string& path) { return load_qplib_file(path, false, false); }

const DatasetClass kQplib = {
    "tarnwick.dataset.Qplib",
    "Qplib(verbose=True)\n--\n\n",
    vossel::dataset::kQplib,
    "Failed to setup QPLIB dataset: ",
    "load($self, name)\n--\n\nLoad a problem from the QPLIB dataset.",
    load_set_file,
    dataset::kQplibStatistics,
    dataset::kQplibStatFields,
};

}  // namespace

PyTypeObject* qplib_class() { return class_once<dataset_class::build<kQplib>>(); }

}  // namespace tw::py
