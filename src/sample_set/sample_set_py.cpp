// Python classes SampleSet and SampleIter. A set object shares its
// read-only record; every read makes new objects, and an iterator holds the
// samples it has still to hand out.
#include <cstdint>

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/info_value_py.hpp"
#include "sample_set/name_map_py.hpp"
#include "sample_set/record_py.hpp"
#include "sample_set/sample_py.hpp"
#include "sample_set/sample_set.hpp"
#include "sample_set/time_py.hpp"
#include "util/uuid.hpp"

namespace tw::py {

namespace {

// Returns a reference into the object's stored SampleSetRef. set_subscript and the query methods
// copy it into a local SampleSetRef before reading the record.
const SampleSetRef& sample_set(PyObject* self) { return value_of<SampleSetRef>(self); }

// Always wraps in the base SampleSet class, so concat, feasibles and from_array return SampleSet
// objects even when called on a subclass. Only the constructor uses the caller's type.
Result<Ref> to_python(const SampleSetRef& set) { return wrap(sample_set_class(), set); }

// concat uses this as the reader for each element of its family list; one element that fails to
// read fails the whole call.
Result<SampleSetRef> read_sample_set(PyObject* object) {
  return read_object<SampleSetRef>(object, sample_set_class());
}

// Builds a new list of new Sample objects on each call, so changing the list changes nothing in
// the set. The data getter and lowest both use it.
Result<Ref> samples_to_list(const std::vector<SampleRef>& samples) {
  return to_python_sequence(SequenceType::List, samples, [](const SampleRef& s) { return py::to_python(s); });
}

Result<double> read_epsilon(PyObject* object) {
  // A null argument means epsilon was not passed, and the docstrings' default of 1e-8 applies.
  // Anything passed, None included, goes to read_float, and its error names epsilon.
  if (object == nullptr) return 1e-8;
  return for_argument("epsilon", read_float(object));
}

// ---- SampleIter ----

struct Remaining {
  // A copy of the set's sample list, taken when set_iter builds the iterator, so each iterator
  // walks its own list.
  std::vector<SampleRef> samples;
  // Index of the next sample to hand out; it only grows, and it equals samples.size() once the
  // iterator is spent.
  std::size_t next = 0;
};

PyObject* iter_next(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    Remaining& it = value_of<Remaining>(self);
    // Once the iterator is spent, every later call raises StopIteration again. With three samples,
    // three calls return them and the fourth raises.
    if (it.next == it.samples.size()) {
      PyErr_SetString(PyExc_StopIteration, "No more samples");
      return nullptr;
    }
    // Handed out samples leave the iterator.
    SampleRef s = std::move(it.samples[it.next++]);
    return finish(py::to_python(s));
  });
}

PyTypeObject* build_sample_iter() {
  ClassSpec spec = class_spec<Remaining>("tarnwick.experimental.SampleIter", nullptr, nullptr);
  // tp_iter returns the iterator itself, so a SampleIter can be used directly in a for loop.
  spec.slots = {{Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
                {Py_tp_iternext, reinterpret_cast<void*>(iter_next)}};
  return build_class(spec);
}

PyTypeObject* sample_iter_class() { return class_once<build_sample_iter>(); }

// ---- SampleSet ----

PyObject* new_sample_set(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"data", "set_id", "set_info", "run_info", "measuring_time", "run_times"};
  static const Signature sig = signature("SampleSet", names, 0, 1);
  // call_function<6> fills six argument slots, with nullptr for each argument not passed.
  return call_function<6>(sig, args, kwargs, [type](PyObject** arg) -> Result<Ref> {
    std::vector<SampleRef> data;
    // A missing data argument gives a set with no samples.
    if (arg[0] != nullptr) data = TW_TRY(for_argument("data", read_list<SampleRef>(arg[0], read_sample)));
    std::optional<std::string> set_id = TW_TRY(for_argument("set_id", read_optional_str(arg[1])));
    // maps[0] holds set_info and maps[1] holds run_info. A missing or None argument leaves its map
    // empty, and names[i + 2] names the argument in any error.
    InfoMap maps[2];
    for (int i = 0; i < 2; ++i) {
      if (arg[i + 2] != nullptr && arg[i + 2] != Py_None) {
        maps[i] = TW_TRY(for_argument(names[i + 2], read_info_map(arg[i + 2])));
      }
    }
    // Without the argument, the set keeps a default record: six zero solving times and five absent
    // system times.
    PyMeasuringTime measuring_time;
    if (arg[4] != nullptr) measuring_time = TW_TRY(for_argument("measuring_time", read_measuring_time(arg[4])));
    RunTimeMap run_times;
    if (arg[5] != nullptr) {
      run_times =
          TW_TRY(for_argument("run_times", read_name_map<PyMeasuringTime>(arg[5], read_measuring_time)));
    }
    // The fresh id is drawn only once every argument is read.
    std::string id = set_id ? std::move(*set_id) : uuid_v4();
    // Wrapping in type rather than sample_set_class() lets a subclass call build an instance of
    // the subclass.
    return wrap(type, SampleSetRef::make(std::move(data), std::move(id), std::move(maps[0]), std::move(maps[1]),
                                         measuring_time, std::move(run_times)));
  });
}

// The length is the number of samples.
Py_ssize_t set_length(PyObject* self) { return static_cast<Py_ssize_t>(sample_set(self)->data.size()); }

PyObject* set_subscript(PyObject* self, PyObject* idx) {
  return guarded<PyObject*>(nullptr, [&] {
    // A failed read raises an error naming idx.
    Result<std::uint64_t> at = for_argument("idx", read_u64(idx));
    if (!at.ok()) return finish(std::move(at).error());
    // The local copy keeps this function's own reference to the record while the chosen sample is
    // converted.
    SampleSetRef record = sample_set(self);
    // For example, with three samples, index 2 returns the third sample and index 3 raises
    // IndexError.
    if (*at >= record->data.size()) return finish(Error::of(ErrorClass::IndexError, "SampleSet index out of range"));
    return finish(py::to_python(record->data[*at]));
  });
}

// The sequence protocol's item slot goes through __getitem__ with the index
// as an int, so that both read one index the same way.
PyObject* set_item(PyObject* self, Py_ssize_t i) {
  Ref index = Ref::steal(PyLong_FromSsize_t(i));
  // If the int cannot be built, PyLong_FromSsize_t has already set the Python error, so nullptr is
  // returned unchanged.
  if (!index) return nullptr;
  return set_subscript(self, index.get());
}

PyObject* set_iter(PyObject* self) {
  // Each iter() call gets a separate iterator holding its own copy of the sample list, so two
  // iterators over one set do not affect each other.
  return guarded<PyObject*>(nullptr, [&] { return finish(wrap(sample_iter_class(), Remaining{sample_set(self)->data})); });
}

constexpr auto get_data = record_getter<SampleSetRef, [](const PySampleSet& s) { return samples_to_list(s.data); }>;
// Returns a new str on each read.
PyObject* get_set_id(PyObject* self, void*) { return str_object(sample_set(self)->set_id); }
constexpr auto get_set_info = record_getter<SampleSetRef, [](const PySampleSet& s) { return py::to_python(s.set_info); }>;
constexpr auto get_run_info = record_getter<SampleSetRef, [](const PySampleSet& s) { return py::to_python(s.run_info); }>;
constexpr auto get_measuring_time =
    record_getter<SampleSetRef, [](const PySampleSet& s) { return py::to_python(s.measuring_time); }>;
// Each read builds a new mapping of run id to a new MeasuringTime object.
constexpr auto get_run_times = record_getter<SampleSetRef, [](const PySampleSet& s) {
  return name_map_to_python(s.run_times, [](const PyMeasuringTime& t) { return py::to_python(t); });
}>;

PyObject* set_from_array(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"samples"};
  static const Signature sig = signature("from_array", names, 1);
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    // Each list element must be a mapping from name to array. read_array_union reads each value.
    auto read_dict = [](PyObject* item) { return read_name_map<ArrayUnion>(item, read_array_union); };
    std::vector<NameMap<ArrayUnion>> dicts =
        TW_TRY(for_argument("samples", read_list<NameMap<ArrayUnion>>(arg[0], read_dict)));
    // One run for the whole call.
    std::string run_id = uuid_v4();
    std::vector<SampleRef> data;
    data.reserve(dicts.size());
    for (const NameMap<ArrayUnion>& dict : dicts) {
      // If any one sample fails to build, the call returns that error and builds no set.
      data.push_back(TW_TRY(sample_from_dense(dict, 1, nullptr, run_id, InfoMap{})));
    }
    // The samples keep the run id drawn above, but the set gets its own fresh id through
    // sample_set_of.
    return to_python(sample_set_of(std::move(data)));
  });
}

PyObject* set_concat(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"family"};
  static const Signature sig = signature("concat", names, 1);
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    std::vector<SampleSetRef> family =
        TW_TRY(for_argument("family", read_list<SampleSetRef>(arg[0], read_sample_set)));
    return to_python(concat(family));
  });
}

PyObject* set_feasibles(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"epsilon"};
  static const Signature sig = signature("feasibles", names, 0);
  return call_function<1>(sig, args, kwargs, [self](PyObject** arg) -> Result<Ref> {
    // epsilon is read before the record is touched, so a bad epsilon fails before any filtering.
    double epsilon = TW_TRY(read_epsilon(arg[0]));
    SampleSetRef record = sample_set(self);
    return to_python(feasibles(*record, epsilon));
  });
}

PyObject* set_lowest(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"epsilon"};
  static const Signature sig = signature("lowest", names, 0);
  return call_function<1>(sig, args, kwargs, [self](PyObject** arg) -> Result<Ref> {
    double epsilon = TW_TRY(read_epsilon(arg[0]));
    SampleSetRef record = sample_set(self);
    // lowest returns a plain list of Sample objects, not a SampleSet, so set id, info and timings
    // are not carried over.
    return samples_to_list(lowest(*record, epsilon));
  });
}

// Builds a dict from run id to its own SampleSet. Python dicts keep insertion order, so the keys
// follow separate's order of first appearance. For example, samples with run ids a, b, a give keys
// a then b.
Result<Ref> separated(const PySampleSet& s) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  for (const auto& [run_id, set] : separate(s)) {
    Ref object = TW_TRY(to_python(set));
    // The reference is released to put, so this loop keeps no reference of its own to the inserted
    // set.
    TW_TRY(dict_form::put(dict.get(), run_id, object.release()));
  }
  return dict;
}

// A METH_NOARGS method reuses the getter adapter, which ignores its second argument.
PyObject* set_separate(PyObject* self, PyObject*) { return record_getter<SampleSetRef, separated>(self, nullptr); }

// Field i of this table is case i in read_set_dict_form's switch, so the order here decides which
// reader each dict key gets.
constexpr const char* kSetFields[] = {"data", "set_id", "set_info", "run_info", "measuring_time", "run_times"};

Result<Ref> set_dict_form(const PySampleSet& s) {
  using dict_form::put;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  // Each sample is written in its dict form, not as a Sample object, so the result holds only
  // plain Python values for the samples.
  Ref data = TW_TRY(to_python_sequence(SequenceType::List, s.data, [](const SampleRef& x) { return dict_form_of(*x); }));
  TW_TRY(put(out.get(), "data", data.release()));
  TW_TRY(put(out.get(), "set_id", str_object(s.set_id)));
  TW_TRY(put(out.get(), "set_info", TW_TRY(py::to_python(s.set_info)).release()));
  TW_TRY(put(out.get(), "run_info", TW_TRY(py::to_python(s.run_info)).release()));
  // The measuring time is written as a nested plain dict through dict_form_of, not as a
  // MeasuringTime object.
  TW_TRY(put(out.get(), "measuring_time", TW_TRY(dict_form_of(s.measuring_time)).release()));
  Ref times = TW_TRY(name_map_to_python(s.run_times, [](const PyMeasuringTime& t) { return dict_form_of(t); }));
  TW_TRY(put(out.get(), "run_times", times.release()));
  return out;
}

Result<SampleSetRef> read_set_dict_form(PyObject* object) {
  std::vector<SampleRef> data;
  std::string set_id;
  InfoMap maps[2];
  PyMeasuringTime measuring_time;
  RunTimeMap run_times;
  // read_record calls the callback with each field's index in kSetFields and its value; the first
  // failing field stops the read.
  Status s = dict_form::read_record(object, {"PySampleSet", kSetFields}, [&](std::size_t i, PyObject* v) -> Status {
    switch (i) {
      case 0:
        // The list is cleared first, so data holds only the samples read from this value.
        data.clear();
        return dict_form::read_sequence(v, "a sequence", [&](PyObject* item) -> Status {
          data.push_back(TW_TRY(read_sample_dict_form(item)));
          return ok_status();
        });
      case 1: set_id = TW_TRY(dict_form::read_text(v)); break;
      case 2:
      // Case 2 fills maps[0], set_info, and case 3 fills maps[1], run_info.
      case 3: maps[i - 2] = TW_TRY(read_info_map_dict_form(v)); break;
      case 4: measuring_time = TW_TRY(read_measuring_time_dict_form(v)); break;
      // Index 5, run_times, is the only index left for the default branch.
      default:
        run_times = TW_TRY(read_name_map_dict_form<PyMeasuringTime>(v, read_measuring_time_dict_form));
        break;
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  // Unlike the constructor, this takes the set id exactly as read and never draws a fresh one.
  return SampleSetRef::make(std::move(data), std::move(set_id), std::move(maps[0]), std::move(maps[1]),
                            measuring_time, std::move(run_times));
}

PyObject* set_to_dict(PyObject* self, PyObject*) {
  return record_getter<SampleSetRef, set_dict_form>(self, nullptr);
}

// Every entry has a null setter, so all six attributes are read-only.
PyGetSetDef set_getset[] = {
    {"data", get_data, nullptr, nullptr, nullptr},
    {"set_id", get_set_id, nullptr, nullptr, nullptr},
    {"set_info", get_set_info, nullptr, nullptr, nullptr},
    {"run_info", get_run_info, nullptr, nullptr, nullptr},
    {"measuring_time", get_measuring_time, nullptr, nullptr, nullptr},
    {"run_times", get_run_times, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef set_methods[] = {
    {"to_dict", set_to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\n"
     "Converts this SampleSet into a regular python dictionary.\n\n"
     "To suit JSON, any mapping with tuples as keys is written as an association list of key-value pairs."},
    keyword_method("from_dict", from_dict_method<read_set_dict_form, to_python>,
                   "from_dict(dict)\n--\n\n"
                   "Converts a python dictionary into a SampleSet.\n\n"
                   "It is meant for dictionaries made by `to_dict()`, in which sparse value maps are association "
                   "lists of key-value pairs.",
                   METH_STATIC),
    keyword_method("from_array", set_from_array,
                   "from_array(samples)\n--\n\n"
                   "Builds a SampleSet from a list of dictionaries, where each entry is interpreted as a sample.\n\n"
                   "Args\n-----\n- `samples`(`list[dict[str, list | numpy.ndarray]]`)",
                   METH_STATIC),
    keyword_method("concat", set_concat,
                   "concat(family)\n--\n\n"
                   "Creates a single SampleSet by concatenating a list of multiple SampleSets.\n\n"
                   "Args\n-----\n- `family` (`list[SampleSet]`)",
                   METH_STATIC),
    keyword_method("feasibles", set_feasibles,
                   "feasibles($self, epsilon=1e-8)\n--\n\n"
                   "Returns a SampleSet containing only the feasible samples.\n\n"
                   "Args\n-----\n- `epsilon` (`float`, optional): Tolerance threshold for constraint violations. "
                   "Defaults to $1e-8$.\n\n"
                   "Returns\n--------\n- `SampleSet`: a feasible subset of the current set."),
    {"separate", set_separate, METH_NOARGS,
     "separate($self)\n--\n\n"
     "Splits this `SampleSet` based on the `run_id` of the samples.\n\n"
     "In other words, for each distinct `run_id` among the `Sample`s contained in this instance, a\n"
     "new `SampleSet` is created to store all `Sample`s with that ID.\n\n"
     "Returns\n-----\n- `sets` (dict[str, SampleSet]): The separated SampleSets. Keys are the run IDs."},
    keyword_method("lowest", set_lowest,
                   "lowest($self, epsilon=1e-8)\n--\n\n"
                   "Returns a list of the feasible samples which have the lowest objective value.\n"
                   "If there are no feasible solutions, this returns an empty list.\n\n"
                   "Args\n-----\n- `epsilon` (`float`, optional): Tolerance threshold. Objective values within "
                   "this tolerance are included, even if not exactly the minimum value. Defaults to $1e-8$.\n\n"
                   "Returns\n-----\n`lowest_samples`: A list of Sample objects with the lowest ojective value in "
                   "this SampleSet."),
    {nullptr, nullptr, 0, nullptr},
};

// str prints the short text and repr the full one. Since instances compare by value through
// value_compare, hashing is disabled and sets are unhashable. Both the sequence item slot and the
// mapping subscript slot end in set_subscript.
PyTypeObject* build_sample_set() {
  using Append = void (*)(std::string&, const PySampleSet&, bool);
  ClassSpec spec = class_spec<SampleSetRef>(
      "tarnwick.experimental.SampleSet",
      "SampleSet(data=..., *, set_id=None, set_info=None, run_info=None, measuring_time=..., run_times=...)\n--\n\n",
      new_sample_set);
  spec.methods = set_methods;
  spec.getset = set_getset;
  spec.slots = {
      {Py_tp_str, reinterpret_cast<void*>(record_text<SampleSetRef, Append(append_text), false>)},
      {Py_tp_repr, reinterpret_cast<void*>(record_text<SampleSetRef, Append(append_text), true>)},
      {Py_tp_richcompare, reinterpret_cast<void*>(value_compare<SampleSetRef, sample_set_class>)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
      {Py_tp_iter, reinterpret_cast<void*>(set_iter)},
      {Py_sq_length, reinterpret_cast<void*>(set_length)},
      {Py_sq_item, reinterpret_cast<void*>(set_item)},
      {Py_mp_subscript, reinterpret_cast<void*>(set_subscript)},
  };
  return without_docstring(build_class(spec));
}

}  // namespace

PyTypeObject* sample_set_class() { return class_once<build_sample_set>(); }

}  // namespace tw::py
