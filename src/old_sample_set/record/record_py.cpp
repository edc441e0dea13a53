// Python class Record of the main module (the legacy solutions).
#include "old_sample_set/record/record_py.hpp"

#include "binding/classes.hpp"
#include "binding/value_args.hpp"
#include "binding/value_class.hpp"
#include "old_sample_set/record/solution_py.hpp"

namespace tw::py {

using old_sample_set::PyRecord;
using old_sample_set::SolutionMap;

namespace {

// The PyRecord stored inside a Record instance.
PyRecord& record(PyObject* self) { return value_of<PyRecord>(self); }

// Both arguments are required and may be given by position or keyword. for_argument puts the
// argument's name on each conversion error, and the object is wrapped only after both conversions
// succeed.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"solution", "num_occurrences"};
    static const Signature sig = signature("Record", names, 2);
    PyObject* arg[2];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // solution is read before num_occurrences, so when both are bad the solution error is the one
    // reported.
    Result<SolutionMap> solution = for_argument("solution", read_solution(arg[0]));
    if (!solution.ok()) return finish(std::move(solution).error());
    Result<std::vector<std::uint64_t>> counts = for_argument("num_occurrences", read_u64_list(arg[1]));
    if (!counts.ok()) return finish(std::move(counts).error());
    return finish(wrap(type, PyRecord{std::move(solution).value(), std::move(counts).value()}));
  });
}

// Every access converts the stored solution again with solution_dict.
PyObject* get_solution(PyObject* self, void*) {
  return get_member<PyRecord>(self, [](const PyRecord& r) { return solution_dict(r.solution); });
}
// The value goes through read_solution, errors are named "solution", and the field is replaced
// only when reading succeeds.
int set_solution(PyObject* self, PyObject* value, void*) {
  return set_member<PyRecord>(self, value, "solution", read_solution,
                              [](PyRecord& r, SolutionMap s) { r.solution = std::move(s); });
}
PyObject* get_num_occurrences(PyObject* self, void*) {
  return get_member<PyRecord>(self, [](const PyRecord& r) { return u64_list(r.num_occurrences); });
}
int set_num_occurrences(PyObject* self, PyObject* value, void*) {
  return set_member<PyRecord>(self, value, "num_occurrences", read_u64_list,
                              [](PyRecord& r, std::vector<std::uint64_t> v) { r.num_occurrences = std::move(v); });
}

PyObject* is_dense(PyObject* self, PyObject*) { return PyBool_FromLong(record(self).solution.is_dense()); }
// SolutionMap has exactly two forms, so this is the negation of is_dense.
PyObject* is_sparse(PyObject* self, PyObject*) { return PyBool_FromLong(!record(self).solution.is_dense()); }

// The conversion fails when a sparse entry's index lists are shorter than its values or an index
// falls outside its shape; that error becomes the Python exception.
PyObject* to_dense(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    Result<PyRecord> dense = record(self).try_to_dense();
    if (!dense.ok()) return finish(std::move(dense).error());
    // The new object is created with legacy_record_class, not with type(self).
    return finish(wrap(legacy_record_class(), std::move(dense).value()));
  });
}
PyObject* to_sparse(PyObject* self, PyObject*) {
  // The sparse conversion cannot fail, so the result is wrapped directly.
  return guarded<PyObject*>(nullptr, [&] { return finish(wrap(legacy_record_class(), record(self).to_sparse())); });
}
PyObject* to_pandas(PyObject* self, PyObject*) { return get_member<PyRecord>(self, record_pandas); }

// The getset table ends with an all-null entry.
PyGetSetDef getset[] = {
    {"solution", get_solution, set_solution,
     "The solution of every sample: for each variable name, one numpy.ndarray (dense) or one "
     "(indices, values, shape) tuple (sparse) per sample.",
     nullptr},
    {"num_occurrences", get_num_occurrences, set_num_occurrences, "How many times each sample was observed.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"is_dense", is_dense, METH_NOARGS, "is_dense($self)\n--\n\nWhether the solution is stored in the dense form."},
    {"is_sparse", is_sparse, METH_NOARGS,
     "is_sparse($self)\n--\n\nWhether the solution is stored in the sparse form."},
    {"to_dense", to_dense, METH_NOARGS, "to_dense($self)\n--\n\nA new `Record` with the solution in the dense form."},
    {"to_sparse", to_sparse, METH_NOARGS,
     "to_sparse($self)\n--\n\nA new `Record` with the solution in the sparse form."},
    {"to_pandas", to_pandas, METH_NOARGS,
     "to_pandas($self)\n--\n\nConvert into a `pandas.DataFrame`: one column per variable and one for "
     "`num_occurrences`, one row per sample."},
    {nullptr, nullptr, 0, nullptr},
};

// Docstrings for to_dict, from_dict, to_json and from_json, handed with the method table to
// form_method_table.
const FormDocs kFormDocs = {
    "to_dict($self)\n--\n\nConvert into a dict.\n\nReturns\n-------\ndict: A dict with the keys \"solution\" and "
    "\"num_occurrences\".\n",
    "from_dict(dict)\n--\n\nCreate a `Record` object from the given dict.\n\nIf a key is not one of \"solution\" or "
    "\"num_occurrences\", the value is ignored.\n\nArgs\n----\n- `dict` (`dict`): A dict holding the fields.\n\n"
    "Returns\n-------\nRecord: The created object.\n",
    "to_json($self)\n--\n\nSerialize the `Record` object into a JSON string.\n\nReturns\n-------\nstr: The JSON "
    "string.\n",
    "from_json(json)\n--\n\nCreate a `Record` object from the JSON string.\n\nArgs\n----\n- `json` (`str`): A JSON "
    "string.\n\nReturns\n-------\nRecord: The created object.\n",
};

const char kDoc[] =
    "Record(solution, num_occurrences)\n--\n\n"
    "A class for the solutions of a solver run and how often each sample was observed.\n\n"
    "The lists of `solution` and `num_occurrences` have the same length; position i of each describes sample i.\n\n"
    "The solution is stored in one of two forms. For the two samples of this example, the dense form maps\n"
    "\"x\" to the arrays [[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]] and [[1.0, 0.0, 0.0], [2.0, 3.0, 4.0]] and\n"
    "\"y\" to the arrays [0.0, 0.0, 1.0] and [0.0, 1.0, 0.0]; the corresponding sparse form maps\n"
    "\"x\" to the tuples (([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3)) and "
    "(([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3)) and\n"
    "\"y\" to (([2],), [1.0], (3,)) and (([1],), [1.0], (3,)).\n\n"
    "Attributes\n"
    "-----------\n"
    "- `solution` (`dict`): The solution of each sample, per variable name, as numpy.ndarray or as\n"
    "  (indices, values, shape) tuples.\n"
    "- `num_occurrences` (`list[int]`): How many times each sample was observed.\n";

PyTypeObject* build() {
  using Forms = FormMethods<PyRecord, legacy_record_class, record_dict, record_from_dict>;
  ClassSpec spec = value_class_spec<PyRecord, legacy_record_class>("tarnwick.Record", kDoc, construct,
                                                                   text_slot<PyRecord>, text_slot<PyRecord>);
  spec.methods = form_method_table<Forms>(methods, kFormDocs);
  spec.getset = getset;
  return build_class(spec);
}

}  // namespace

// Each field's conversion result goes straight to set_item; the first error ends the call and the
// partly filled dict is released.
Result<Ref> record_dict(const PyRecord& value) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  if (Status s = set_item(dict.get(), "solution", solution_dict(value.solution)); !s.ok()) return std::move(s).error();
  if (Status s = set_item(dict.get(), "num_occurrences", u64_list(value.num_occurrences)); !s.ok())
    return std::move(s).error();
  return dict;
}

namespace {

Result<PyRecord> record_from_dict_by(PyObject* dict, Result<SolutionMap> (*read)(PyObject*)) {
  // These defaults stay when a key is missing: an empty sparse solution and an empty count list.
  // Keys other than the two are ignored.
  PyRecord out{SolutionMap{SolutionMap::Sparse{}}, {}};
  // Held while they convert: a conversion may run code that changes the dict.
  Ref solution = Ref::borrow(PyDict_GetItemString(dict, "solution"));
  if (solution) {
    Result<SolutionMap> s = read(solution.get());
    if (!s.ok()) return std::move(s).error();
    out.solution = std::move(s).value();
  }
  Ref counts = Ref::borrow(PyDict_GetItemString(dict, "num_occurrences"));
  if (counts) {
    Result<std::vector<std::uint64_t>> c = read_u64_list(counts.get());
    if (!c.ok()) return std::move(c).error();
    out.num_occurrences = std::move(c).value();
  }
  return out;
}

}  // namespace

// The two readers differ only in how the solution value is read.
Result<PyRecord> record_from_dict(PyObject* dict) { return record_from_dict_by(dict, read_solution); }
Result<PyRecord> record_from_json_dict(PyObject* dict) { return record_from_dict_by(dict, read_solution_or_lists); }

Result<Ref> data_frame_from_dict(PyObject* columns) {
  // pandas is imported on every call, so a missing pandas fails only here.
  Ref pandas = Ref::steal(PyImport_ImportModule("pandas"));
  if (!pandas) return fetch_error();
  Ref frame = Ref::steal(PyObject_GetAttrString(pandas.get(), "DataFrame"));
  if (!frame) return fetch_error();
  // "O" passes `columns` as the single argument to DataFrame.from_dict.
  Ref result = Ref::steal(PyObject_CallMethod(frame.get(), "from_dict", "O", columns));
  if (!result) return fetch_error();
  return result;
}

Result<Ref> record_pandas(const PyRecord& value) {
  Ref columns = Ref::steal(PyDict_New());
  if (!columns) return fetch_error();
  // Both forms are handled alike: one column per variable, named like "solution[x]", holding the
  // variable's per-sample list.
  Status s = std::visit(
      [&](const auto& map) -> Status {
        for (const auto& [name, entries] : map) {
          std::string key = "solution[" + name + "]";
          // The first failed set_item ends the loop and its status is returned.
          if (Status t = set_item(columns.get(), key, sample_list(entries)); !t.ok()) return t;
        }
        return ok_status();
      },
      value.solution.value);
  if (!s.ok()) return std::move(s).error();
  // The "solution[" prefix keeps variable columns from clashing with this key.
  if (Status t = set_item(columns.get(), "num_occurrences", u64_list(value.num_occurrences)); !t.ok())
    return std::move(t).error();
  return data_frame_from_dict(columns.get());
}

// The class is built on the first call and reused afterwards.
PyTypeObject* legacy_record_class() { return class_once<build>(); }

}  // namespace tw::py
