// Python class Evaluation of the main module (the legacy evaluation).
#include "old_sample_set/evaluation_py.hpp"

#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/numpy_values.hpp"
#include "binding/value_args.hpp"
#include "binding/value_class.hpp"
#include "old_sample_set/record/record_py.hpp"

namespace tw::py {

using namespace old_sample_set;

namespace {

// --- reading fields ---

Result<NamedFloats> read_named_floats(PyObject* object) { return read_str_map<FloatList>(object, read_f64_list); }

// Accepts a dict from str to a list of lists of unsigned 64-bit integers, one inner list per
// forall row.
Result<NamedRows> read_named_rows(PyObject* object) {
  return read_str_map<std::vector<ForallRow>>(object,
                                              [](PyObject* rows) { return read_list<ForallRow>(rows, read_u64_list); });
}

// One dict of named float lists per sample.
Result<std::vector<NamedFloats>> read_values(PyObject* object) {
  return read_list<NamedFloats>(object, read_named_floats);
}

// One reader and one slot per field, in declared order; a field not given
// (null) keeps its empty value.
struct FieldReader {
  const char* name;
  // read converts one Python object into one field of the record. move and copy transfer just that
  // field, which lets callers work on a blank record or on a snapshot.
  Status (*read)(PyEvaluation& out, PyObject* value);
  void (*move)(PyEvaluation& to, PyEvaluation& from);
  void (*copy)(PyEvaluation& to, const PyEvaluation& from);
};

// The member is replaced only after a successful conversion, so on error the target keeps its old
// value.
template <auto Member, auto Read>
Status read_into(PyEvaluation& out, PyObject* value) {
  auto converted = Read(value);
  if (!converted.ok()) return std::move(converted).error();
  out.*Member = std::move(converted).value();
  return ok_status();
}

template <auto Member>
void move_field(PyEvaluation& to, PyEvaluation& from) {
  to.*Member = std::move(from.*Member);
}

template <auto Member>
void copy_field(PyEvaluation& to, const PyEvaluation& from) {
  to.*Member = from.*Member;
}

// Binds the member pointer and the reader at compile time, which yields plain function pointers
// with no captured state.
template <auto Member, auto Read>
constexpr FieldReader field(const char* name) {
  return {name, read_into<Member, Read>, move_field<Member>, copy_field<Member>};
}

// kFields, kGetters, the getset closures 0 to 5 and construct's names array are all indexed by the
// same position, so their orders must agree.
const FieldReader kFields[] = {
    field<&PyEvaluation::energy, read_f64_list>("energy"),
    field<&PyEvaluation::objective, read_f64_list>("objective"),
    field<&PyEvaluation::constraint_violations, read_named_floats>("constraint_violations"),
    field<&PyEvaluation::constraint_forall, read_named_rows>("constraint_forall"),
    field<&PyEvaluation::constraint_values, read_values>("constraint_values"),
    field<&PyEvaluation::penalty, read_named_floats>("penalty"),
};

// --- writing fields ---

Result<Ref> named_arrays(const NamedFloats& map) {
  return to_python_dict(map, [](const FloatList& values) { return f64_array(values); });
}

// Rows of one name as a (rows, length of the first row) uint64 matrix.
Result<Ref> rows_matrix(const std::vector<ForallRow>& rows) {
  // An empty row list becomes a 0 by 0 matrix, whatever width the name might otherwise have.
  if (rows.empty()) return u64_matrix(0, 0, {});
  // Example: [[0,1],[2,3],[4,5]] is flattened row by row into a 3 by 2 matrix. [[0,1],[2]] fails
  // with "invalid length: 1, but expected 2".
  const std::size_t width = rows.front().size();
  std::vector<std::uint64_t> data;
  data.reserve(rows.size() * width);
  for (const ForallRow& row : rows) {
    if (row.size() != width) {
      return Error::type("invalid length: " + std::to_string(row.size()) + ", but expected " + std::to_string(width));
    }
    data.insert(data.end(), row.begin(), row.end());
  }
  return u64_matrix(rows.size(), width, data);
}

Result<Ref> forall_dict(const NamedRows& map) { return to_python_dict(map, rows_matrix); }

Result<Ref> values_list(const std::vector<NamedFloats>& values) {
  return to_python_sequence(SequenceType::List, values, named_arrays);
}

// The property getters, in declared order.
Result<Ref> (*const kGetters[])(const PyEvaluation&) = {
    [](const PyEvaluation& e) { return f64_array(e.energy); },
    [](const PyEvaluation& e) { return f64_array(e.objective); },
    [](const PyEvaluation& e) { return named_arrays(e.constraint_violations); },
    [](const PyEvaluation& e) { return forall_dict(e.constraint_forall); },
    [](const PyEvaluation& e) { return values_list(e.constraint_values); },
    [](const PyEvaluation& e) { return named_arrays(e.penalty); },
};

// The closure holds the field index as the pointer's value, not as an address. field_closure makes
// it.
std::size_t field_index(void* closure) { return reinterpret_cast<std::uintptr_t>(closure); }

// The field alone is copied before its objects are made (see get_member).
PyObject* get_field(PyObject* self, void* closure) {
  return guarded<PyObject*>(nullptr, [&] {
    std::size_t i = field_index(closure);
    // Only the selected field is copied into a blank record. The Python objects are then built
    // from that copy, not from self's record.
    PyEvaluation snapshot;
    kFields[i].copy(snapshot, value_of<PyEvaluation>(self));
    return finish(kGetters[i](snapshot));
  });
}

int set_field(PyObject* self, PyObject* value, void* closure) {
  // The closure picks which FieldReader converts and moves the value.
  const FieldReader& field = kFields[field_index(closure)];
  // Read into a blank record first: a failed conversion changes nothing.
  return set_member<PyEvaluation>(
      self, value, field.name,
      [&](PyObject* v) -> Result<PyEvaluation> {
        PyEvaluation converted;
        if (Status s = field.read(converted, v); !s.ok()) return std::move(s).error();
        return converted;
      },
      [&](PyEvaluation& target, PyEvaluation converted) { field.move(target, converted); });
}

// Every argument is optional. An error names the argument through argument_error.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"energy",           "objective",         "constraint_violations",
                                        "constraint_forall", "constraint_values", "penalty"};
    static const Signature sig = signature("Evaluation", names, 0);
    // The array holds one slot for each entry in names, in the same order.
    PyObject* arg[6];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    PyEvaluation out;
    for (std::size_t i = 0; i < 6; ++i) {
      // None is treated the same as a missing argument, so the field stays empty.
      if (arg[i] == nullptr || arg[i] == Py_None) continue;
      if (Status s = kFields[i].read(out, arg[i]); !s.ok()) return finish(argument_error(names[i], std::move(s).error()));
    }
    return finish(wrap(type, std::move(out)));
  });
}

// For each sample, each forall name to {row tuple: value}; a sample lacking
// a forall name is an error, not a guess.
Result<Ref> expr_values(const PyEvaluation& e) {
  // Example: forall {"c": [[0],[1]]} and a sample {"c": [2.0, 3.0]} give [{"c": {(0,): 2.0, (1,):
  // 3.0}}]. Names present only in the sample are skipped, because the loop walks
  // constraint_forall.
  return to_python_sequence(SequenceType::List, e.constraint_values, [&](const NamedFloats& sample) -> Result<Ref> {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return fetch_error();
    for (const auto& [name, rows] : e.constraint_forall) {
      auto found = sample.find(name);
      if (found == sample.end()) {
        return Error::value("constraint_values has no values of the constraint \"" + name +
                            "\", which constraint_forall names");
      }
      const FloatList& values = found->second;
      Ref entries = Ref::steal(PyDict_New());
      if (!entries) return fetch_error();
      // Rows and values are paired by position up to the shorter list, so any extra rows or values
      // are dropped.
      for (std::size_t j = 0; j < rows.size() && j < values.size(); ++j) {
        Result<Ref> key = to_python_sequence(SequenceType::Tuple, rows[j], u64_object);
        if (!key.ok()) return key;
        Result<Ref> value = float_object(values[j]);
        if (!value.ok()) return value;
        // Two equal row tuples land on one key, and the later value wins.
        if (PyDict_SetItem(entries.get(), key->get(), value->get()) < 0) return fetch_error();
      }
      if (Status s = set_item(d.get(), name, entries); !s.ok()) return std::move(s).error();
    }
    return d;
  });
}

// The closure is unused, because this property has a single getter.
PyObject* get_expr_values(PyObject* self, void*) { return get_member<PyEvaluation>(self, expr_values); }

PyObject* to_pandas(PyObject* self, PyObject*) { return get_member<PyEvaluation>(self, evaluation_pandas); }

PyObject* str_slot(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(value_of<PyEvaluation>(self).text()); });
}
PyObject* repr_slot(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(value_of<PyEvaluation>(self).repr()); });
}

void* field_closure(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)); }

// Closures 0 to 5 select the entries of kFields and kGetters. constraint_expr_values has no
// setter, so it is read-only.
PyGetSetDef getset[] = {
    {"energy", get_field, set_field, "The energy of each sample.", field_closure(0)},
    {"objective", get_field, set_field, "The objective value of each sample.", field_closure(1)},
    {"constraint_violations", get_field, set_field, "The total violation of each constraint in each sample.",
     field_closure(2)},
    {"constraint_forall", get_field, set_field, "The forall index rows of each constraint.", field_closure(3)},
    {"constraint_values", get_field, set_field, "The value of each constraint at each forall row, per sample.",
     field_closure(4)},
    {"penalty", get_field, set_field, "The value of each penalty term in each sample.", field_closure(5)},
    {"constraint_expr_values", get_expr_values, nullptr,
     "Return the values for the each constraint.\n\nOne dict per sample, from each constraint name to a dict from "
     "the forall row (a tuple) to the constraint's value there.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"to_pandas", to_pandas, METH_NOARGS,
     "to_pandas($self)\n--\n\nConvert into a `pandas.DataFrame`, one row per sample.\n\nReturns\n-------\n"
     "pandas.DataFrame: The columns energy, objective, constraint_forall, constraint_values, "
     "constraint_violation[<name>] and penalty[<name>].\n"},
    {nullptr, nullptr, 0, nullptr},
};

const FormDocs kFormDocs = {
    "to_dict($self)\n--\n\nConvert into a dict.\n\nReturns\n-------\ndict: A dict whose keys are name of the "
    "Evaluation's fields.\n",
    "from_dict(dict)\n--\n\nCreate a `Evaluation` object from the given dict.\n\nIf a key is not the name of the "
    "`Evaluation` fields, the value is ignored.\n\nArgs\n----\n- `dict` (`dict`): A dict holding the fields.\n\n"
    "Returns\n-------\nEvaluation: The created object.\n",
    "to_json($self)\n--\n\nSerialize the `Evaluation` object into a JSON string.\n\nReturns\n-------\nstr: The JSON "
    "string.\n\nNote\n----\nA numpy array is serialized into a list.\n",
    "from_json(json)\n--\n\nCreate a `Evaluation` object from the JSON string.\n\nArgs\n----\n- `json` (`str`): A "
    "JSON string.\n\nReturns\n-------\nEvaluation: The created object.\n",
};

const char kDoc[] =
    "Evaluation(energy=None, objective=None, constraint_violations=None, constraint_forall=None, "
    "constraint_values=None, penalty=None)\n--\n\n"
    "A class for evaluation.\n\n"
    "Attributes\n"
    "-----------\n"
    "- `energy` (`numpy.ndarray`): The energy of each sample.\n"
    "- `objective` (`numpy.ndarray`): The objective value of each sample.\n"
    "- `constraint_violations` (`dict[str, numpy.ndarray]`): The total violation of each constraint in each "
    "sample.\n"
    "- `constraint_forall` (`dict[str, numpy.ndarray]`): The forall index rows of each constraint.\n"
    "- `constraint_values` (`list[dict[str, numpy.ndarray]]`): The value of each constraint at each forall row, "
    "per sample.\n"
    "- `penalty` (`dict[str, numpy.ndarray]`): The value of each penalty term in each sample.\n";

// The class gets its constructor, its str and repr slots, to_pandas plus the dict and JSON form
// methods documented by kFormDocs, and the property table.
PyTypeObject* build() {
  using Forms = FormMethods<PyEvaluation, legacy_evaluation_class, evaluation_dict, evaluation_from_dict>;
  ClassSpec spec = value_class_spec<PyEvaluation, legacy_evaluation_class>("tarnwick.Evaluation", kDoc, construct,
                                                                           str_slot, repr_slot);
  spec.methods = form_method_table<Forms>(methods, kFormDocs);
  spec.getset = getset;
  return build_class(spec);
}

}  // namespace

// It uses the same getters as the properties, so each dict value matches what the attribute of
// that name gives.
Result<Ref> evaluation_dict(const PyEvaluation& value) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (std::size_t i = 0; i < 6; ++i)
    if (Status s = set_item(dict.get(), kFields[i].name, kGetters[i](value)); !s.ok()) return std::move(s).error();
  return dict;
}

Result<PyEvaluation> evaluation_from_dict(PyObject* dict) {
  PyEvaluation out;
  // Only the six field names are looked up, so any other key in the dict is ignored.
  for (const FieldReader& field : kFields) {
    // Held while it converts: a conversion may run code that changes the dict.
    Ref value = Ref::borrow(PyDict_GetItemString(dict, field.name));
    // A missing key leaves the field empty. Unlike construct, a None value is not skipped here and
    // goes to the field's reader.
    if (!value) continue;
    if (Status s = field.read(out, value.get()); !s.ok()) return std::move(s).error();
  }
  return out;
}

Result<Ref> evaluation_pandas(const PyEvaluation& value) {
  Ref columns = Ref::steal(PyDict_New());
  if (!columns) return fetch_error();
  // The columns are plain Python lists, not NumPy arrays.
  auto named_lists = [](const NamedFloats& map) { return to_python_dict(map, f64_list); };
  auto row_lists = [](const std::vector<ForallRow>& rows) {
    return to_python_sequence(SequenceType::List, rows, u64_list);
  };
  Status s = set_item(columns.get(), "energy", f64_list(value.energy));
  if (s.ok()) s = set_item(columns.get(), "objective", f64_list(value.objective));
  if (s.ok()) {
    // The forall table is the same for every sample: one copy per energy entry.
    Result<Ref> forall = Ref::borrow(Py_None);
    // Example: an energy of length 3 gives a list of three equal forall dicts. An empty
    // constraint_forall gives None instead.
    if (!value.constraint_forall.empty()) {
      forall = to_python_sequence(SequenceType::List, value.energy,
                                  [&](double) { return to_python_dict(value.constraint_forall, row_lists); });
    }
    s = set_item(columns.get(), "constraint_forall", std::move(forall));
  }
  if (s.ok()) {
    // One dict of lists for each sample, or None when there are no samples' values.
    Result<Ref> values = value.constraint_values.empty()
                             ? Result<Ref>(Ref::borrow(Py_None))
                             : to_python_sequence(SequenceType::List, value.constraint_values, named_lists);
    s = set_item(columns.get(), "constraint_values", std::move(values));
  }
  // Each name becomes its own column, such as "constraint_violation[c]". Once s holds an error,
  // the remaining iterations do nothing.
  for (const auto& [name, values] : value.constraint_violations)
    if (s.ok()) s = set_item(columns.get(), "constraint_violation[" + name + "]", f64_list(values));
  for (const auto& [name, values] : value.penalty)
    if (s.ok()) s = set_item(columns.get(), "penalty[" + name + "]", f64_list(values));
  if (!s.ok()) return std::move(s).error();
  return data_frame_from_dict(columns.get());
}

// The class is made through class_once with build.
PyTypeObject* legacy_evaluation_class() { return class_once<build>(); }

}  // namespace tw::py
