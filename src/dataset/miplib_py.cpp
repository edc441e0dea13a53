// Python class dataset.Miplib: the MIPLIB benchmark set.
#include "binding/classes.hpp"
#include "dataset/dataset_py.hpp"
#include "mps/convert_py.hpp"

namespace tw::py {

namespace {

// The set's files are read by load_mps_file as they are, and its statistics are parsed with the
// MPS field names, whose first two are singular ("variable", "constraint").
const DatasetClass kMiplib = {
    "tarnwick.dataset.Miplib",
    "Miplib(verbose=True)\n--\n\n",
    vossel::dataset::kMiplib,
    "Failed to setup MIPLIB dataset: ",
    "load($self, name)\n--\n\nLoad a problem from the MIPLIB dataset.",
    load_mps_file,
    dataset::kMiplibStatistics,
    dataset::kMpsStatFields,
};

}  // namespace

// The Python type is built from kMiplib's fields, which are passed as a template argument.
PyTypeObject* miplib_class() { return class_once<dataset_class::build<kMiplib>>(); }

}  // namespace tw::py
