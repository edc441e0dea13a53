// Python class SampleSet of the main module (the legacy sample set) and the
// module function concatenate.
#include "binding/classes.hpp"
#include "binding/embedded.hpp"
#include "binding/value_args.hpp"
#include "binding/value_class.hpp"
#include "old_sample_set/evaluation_py.hpp"
#include "old_sample_set/measuring_time_py.hpp"
#include "old_sample_set/metadata_py.hpp"
#include "old_sample_set/record/record_py.hpp"
#include "old_sample_set/sample_set.hpp"

namespace tw::py {

using namespace old_sample_set;

namespace {

// The PySampleSet held by a Python object of this class, returned by reference, so changes made
// through it reach that object.
PySampleSet& sample_set(PyObject* self) { return value_of<PySampleSet>(self); }

// --- the embedded Python texts ---

// The JSON text: NumPy arrays that orjson does not take itself become lists.
constexpr const char* kDumpSource = R"(import orjson
import numpy as np


def default(obj):
    if isinstance(obj, np.ndarray):
        return obj.tolist()
    return obj


def dump(obj):
    return orjson.dumps(obj, default=default, option=orjson.OPT_SERIALIZE_NUMPY).decode("utf-8")
)";

// Parses a JSON str with orjson; from_json then requires the result to be a dict.
constexpr const char* kLoadSource = R"(import orjson


def load(obj):
    return orjson.loads(obj)
)";

// Span records to {key: {"time", "span_id", "parent_id"}}, nested objects
// searched and kept nested.
constexpr const char* kSpanSource = R"(import datetime as dt


def timedelta(start, end):
    form = "%Y-%m-%dT%H:%M:%S.%fZ"
    return (dt.datetime.strptime(end, form) - dt.datetime.strptime(start, form)).total_seconds()


def get_timedelta_by_span(obj, res=None):
    if res is None:
        res = {}
    for k, v in obj.items():
        if not isinstance(v, dict):
            continue
        if "start_time" in v:
            res[k] = {
                "time": timedelta(v["start_time"], v["end_time"]),
                "span_id": v["context"]["span_id"],
                "parent_id": v["parent_id"],
            }
        else:
            res[k] = get_timedelta_by_span(v, {})
    return res
)";

// The tree under one root: a node with children loses its own time.
constexpr const char* kAggregateSource = R"(def aggregate(obj, root_key, res=None):
    if res is None:
        if root_key not in obj:
            return {}
        root = obj.pop(root_key)
        res = {root_key: {"id": root["span_id"], "time": root["time"]}}
    for node in res.values():
        children = {}
        for k, v in obj.items():
            if v.get("parent_id", "") == node["id"]:
                children[k] = {"id": v["span_id"], "time": v["time"]}
        if children:
            del node["id"]
            del node["time"]
            node.update(aggregate(obj, root_key, children))
        else:
            del node["id"]
    return res
)";

// Replaces in place every node dict holding "time" by that number and recurses into the other
// dicts: {"run": {"solve": {"time": 0.5}}} becomes {"run": {"solve": 0.5}}.
constexpr const char* kReformatSource = R"(def reformat(obj):
    for k, v in obj.items():
        if isinstance(v, dict) and "time" in v:
            obj[k] = v["time"]
        elif isinstance(v, dict):
            obj[k] = reformat(v)
    return obj
)";

// The result of an embedded function that must be a dict.
Result<Ref> dict_result(Result<Ref> result) {
  // An error passes through unchanged; a result that is not a dict becomes the error of
  // check_dict_argument.
  if (!result.ok()) return result;
  if (Status s = check_dict_argument(result->get()); !s.ok()) return std::move(s).error();
  return result;
}

// --- forms ---

Result<Ref> sample_set_dict(const PySampleSet& value) {
  // The four members go under fixed keys. Each set_item runs only while the status is ok, so the
  // first failing conversion is returned and the partly filled dict is released.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fetch_error();
  Status s = set_item(dict.get(), "record", record_dict(value.record));
  if (s.ok()) s = set_item(dict.get(), "evaluation", evaluation_dict(value.evaluation));
  if (s.ok()) s = set_item(dict.get(), "measuring_time", measuring_time_dict(value.measuring_time));
  if (s.ok()) s = set_item(dict.get(), "metadata", metadata_dict(value.metadata));
  if (!s.ok()) return std::move(s).error();
  return dict;
}

// A required member under `key`, read by `read` from its dict.
template <class T>
Result<T> member_from_dict(PyObject* dict, const char* key, Result<T> (*read)(PyObject*)) {
  // Held while it converts: a conversion may run code that changes the dict.
  Ref value = Ref::borrow(PyDict_GetItemString(dict, key));
  // A missing key is a ValueError and a value that is not a dict is a TypeError, both naming the
  // key.
  if (!value) return Error::value(std::string("the key '") + key + "' is not included in the dict");
  if (!PyDict_Check(value.get())) return Error::type(std::string("the value of the key '") + key + "' is not dict");
  return read(value.get());
}

// The dictionary form; `read_record` reads the record's own dict.
Result<PySampleSet> sample_set_from_dict(PyObject* dict, Result<PyRecord> (*read_record)(PyObject*)) {
  // Record, evaluation and measuring time are read in that order and the first failure ends the
  // reading; other keys of the dict are not looked at.
  PySampleSet out;
  Result<PyRecord> record = member_from_dict(dict, "record", read_record);
  if (!record.ok()) return std::move(record).error();
  out.record = std::move(record).value();
  Result<PyEvaluation> evaluation = member_from_dict(dict, "evaluation", evaluation_from_dict);
  if (!evaluation.ok()) return std::move(evaluation).error();
  out.evaluation = std::move(evaluation).value();
  Result<PyMeasuringTime> time = member_from_dict(dict, "measuring_time", measuring_time_from_dict);
  if (!time.ok()) return std::move(time).error();
  out.measuring_time = std::move(time).value();
  // Borrowed, then held, like member_from_dict's values.
  Ref metadata = Ref::borrow(PyDict_GetItemString(dict, "metadata"));
  // Metadata is optional: an absent key leaves the default. Any present value goes to
  // read_metadata_value, None included, unlike the constructor, which skips None.
  if (metadata) {
    Result<PyMetadata> m = read_metadata_value(metadata.get());
    if (!m.ok()) return std::move(m).error();
    out.metadata = std::move(m).value();
  }
  return out;
}

// Lets a Result from the sample-set code become a new object of the legacy class, or stay the
// error it is.
Result<Ref> new_sample_set(Result<PySampleSet> value) {
  if (!value.ok()) return std::move(value).error();
  return wrap(legacy_sample_set_class(), std::move(value).value());
}

// The dict form of the held value, under the keys record, evaluation, measuring_time and metadata.
PyObject* to_dict(PyObject* self, PyObject*) { return get_member<PySampleSet>(self, sample_set_dict); }

// Reads the one dict argument and reads the record by record_from_dict; from_json differs only in
// the record reader and the parsing before it.
PyObject* from_dict(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    Result<PyObject*> dict = dict_argument(args, kwargs);
    if (!dict.ok()) return finish(std::move(dict).error());
    return finish(new_sample_set(sample_set_from_dict(*dict, record_from_dict)));
  });
}

PyObject* to_json(PyObject* self, PyObject*) {
  // The dict form, then the embedded dump, whose result must be a str.
  return get_member<PySampleSet>(self, [](const PySampleSet& value) -> Result<Ref> {
    Result<Ref> dict = sample_set_dict(value);
    if (!dict.ok()) return dict;
    // The embedded dump turns NumPy arrays into lists, which from_json reads back through
    // record_from_json_dict.
    Result<Ref> dump = embedded_function(kDumpSource, "dump");
    if (!dump.ok()) return dump;
    Result<Ref> text = call(*dump, dict->get());
    if (!text.ok()) return text;
    if (!PyUnicode_Check(text->get())) return cannot_convert(text->get(), "PyString");
    return text;
  });
}

PyObject* from_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"json"};
    static const Signature sig = signature("from_json", names, 1);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // Only a str is taken; anything else is reported as an error of the json argument.
    if (!PyUnicode_Check(arg[0])) return finish(argument_error("json", cannot_convert(arg[0], "PyString")));
    Result<Ref> load = embedded_function(kLoadSource, "load");
    if (!load.ok()) return finish(std::move(load).error());
    // A JSON text whose top level is not an object is refused here, before any member is read.
    Result<Ref> dict = dict_result(call(*load, arg[0]));
    if (!dict.ok()) return finish(std::move(dict).error());
    // Dense arrays come back from JSON as nested lists: read them as well.
    return finish(new_sample_set(sample_set_from_dict(dict->get(), record_from_json_dict)));
  });
}

PyObject* to_pandas(PyObject* self, PyObject*) {
  return get_member<PySampleSet>(self, [](const PySampleSet& value) -> Result<Ref> {
    // pandas is imported at each call, so a missing pandas raises its import error from this call.
    Ref pandas = Ref::steal(PyImport_ImportModule("pandas"));
    if (!pandas) return fetch_error();
    Result<Ref> record = record_pandas(value.record);
    if (!record.ok()) return record;
    Result<Ref> evaluation = evaluation_pandas(value.evaluation);
    if (!evaluation.ok()) return evaluation;
    // The list is made after both tables exist, and PyList_SET_ITEM takes over the references the
    // Refs release, so no slot is left empty or owned twice.
    Ref tables = Ref::steal(PyList_New(2));
    if (!tables) return fetch_error();
    PyList_SET_ITEM(tables.get(), 0, std::move(record).value().release());
    PyList_SET_ITEM(tables.get(), 1, std::move(evaluation).value().release());
    Ref concat = Ref::steal(PyObject_GetAttrString(pandas.get(), "concat"));
    if (!concat) return fetch_error();
    // pandas.concat([record, evaluation], axis=1): the two tables side by side, the record's
    // columns first.
    Ref positional = Ref::steal(PyTuple_Pack(1, tables.get()));
    Ref keywords = Ref::steal(Py_BuildValue("{s:i}", "axis", 1));
    // A failed pack or build leaves a Python error, which fetch_error turns into the result.
    if (!positional || !keywords) return fetch_error();
    Ref out = Ref::steal(PyObject_Call(concat.get(), positional.get(), keywords.get()));
    if (!out) return fetch_error();
    return out;
  });
}

// For each root span key, a fresh metadata dict runs through the three embedded functions, and the
// flat tree is merged into the report. Spans a (time 2, span_id "1") and b (time 0.5, parent_id
// "1") under root a give {"a": {"b": 0.5}}: a has a child, so it loses its own time.
PyObject* get_backend_calculation_time(PyObject* self, PyObject*) {
  return get_member<PySampleSet>(self, [](const PySampleSet& value) -> Result<Ref> {
    Ref report = Ref::steal(PyDict_New());
    if (!report) return fetch_error();
    for (const std::string& root : value.metadata.root_span_keys()) {
      // Each root reads a fresh copy: aggregate consumes the summaries.
      Result<Ref> metadata = metadata_dict(value.metadata);
      if (!metadata.ok()) return metadata;
      // get_timedelta_by_span maps span records to their durations and ids, keeping nested groups
      // nested.
      Result<Ref> spans_of = embedded_function(kSpanSource, "get_timedelta_by_span");
      if (!spans_of.ok()) return spans_of;
      Result<Ref> spans = dict_result(call(*spans_of, metadata->get()));
      if (!spans.ok()) return spans;
      Result<Ref> aggregate = embedded_function(kAggregateSource, "aggregate");
      if (!aggregate.ok()) return aggregate;
      Ref key = Ref::steal(str_object(root));
      if (!key) return fetch_error();
      // aggregate pops the root from spans and gives {} when the root key is missing.
      Result<Ref> tree = dict_result(call(*aggregate, spans->get(), key.get()));
      if (!tree.ok()) return tree;
      Result<Ref> reformat = embedded_function(kReformatSource, "reformat");
      if (!reformat.ok()) return reformat;
      // reformat leaves each leaf as its number of seconds.
      Result<Ref> flat = dict_result(call(*reformat, tree->get()));
      if (!flat.ok()) return flat;
      // Merged at the top level only: two roots' trees under the same key do not combine, the
      // later one replacing the earlier.
      if (PyDict_Update(report.get(), flat->get()) < 0) return fetch_error();
    }
    return report;
  });
}

// Sparse is simply not dense: the variant holds one of the two kinds.
PyObject* is_dense(PyObject* self, PyObject*) { return PyBool_FromLong(sample_set(self).record.solution.is_dense()); }
PyObject* is_sparse(PyObject* self, PyObject*) { return PyBool_FromLong(!sample_set(self).record.solution.is_dense()); }

PyObject* to_dense(PyObject* self, PyObject*) {
  // A new object; this one keeps its own sparse or dense record.
  return guarded<PyObject*>(nullptr, [&] { return finish(new_sample_set(sample_set(self).to_dense())); });
}

// feasible, infeasible and lowest: (rtol=1e-5, atol=1e-8), then the
// selection.
constexpr char kFeasible[] = "feasible";
constexpr char kInfeasible[] = "infeasible";
constexpr char kLowest[] = "lowest";

// Select and Name are template arguments, so each of the three methods gets its own function and
// its own static Signature. Name must be an array with static storage, hence the constants above.
template <Result<PySampleSet> (PySampleSet::*Select)(double, double) const, const char* Name>
PyObject* select_samples(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"rtol", "atol"};
    // Neither argument is required.
    static const Signature sig = signature(Name, names, 0);
    PyObject* arg[2];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // Defaults are 1e-5 and 1e-8. Only an argument that was left out keeps its default, so a given
    // None goes to read_f64.
    double tolerance[2] = {1e-5, 1e-8};
    for (std::size_t i = 0; i < 2; ++i) {
      if (arg[i] == nullptr) continue;
      Result<double> v = for_argument(names[i], read_f64(arg[i]));
      if (!v.ok()) return finish(std::move(v).error());
      tolerance[i] = *v;
    }
    // Calls the chosen member on the held value and wraps the result as a new SampleSet.
    return finish(new_sample_set((sample_set(self).*Select)(tolerance[0], tolerance[1])));
  });
}

// --- properties ---

template <class T, T PySampleSet::*Member, PyTypeObject* (*Class)()>
PyObject* get_object(PyObject* self, void*) {
  // The member's value wrapped in an object of Class.
  return get_member<PySampleSet>(self, [](const PySampleSet& s) { return wrap(Class(), s.*Member); });
}

template <class T, T PySampleSet::*Member, PyTypeObject* (*Class)()>
int set_object(PyObject* self, PyObject* value, void* closure) {
  // The closure, the attribute's name from the getset table, is handed to set_member; the value is
  // read with read_object against Class.
  return set_member<PySampleSet>(
      self, value, static_cast<const char*>(closure), [](PyObject* v) { return read_object<T>(v, Class()); },
      [](PySampleSet& s, T v) { s.*Member = std::move(v); });
}

// Metadata is exposed as a dict rather than an object of a class, built from the value at each
// get.
PyObject* get_metadata(PyObject* self, void*) {
  return get_member<PySampleSet>(self, [](const PySampleSet& s) { return metadata_dict(s.metadata); });
}
int set_metadata(PyObject* self, PyObject* value, void*) {
  // Names itself, so its getset entry has no closure.
  return set_member<PySampleSet>(self, value, "metadata", read_metadata_value,
                                 [](PySampleSet& s, PyMetadata m) { s.metadata = std::move(m); });
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"record", "evaluation", "measuring_time", "metadata"};
    // Three of the four arguments are required; metadata may be left out.
    static const Signature sig = signature("SampleSet", names, 3);
    PyObject* arg[4];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    PySampleSet out;
    // Each required argument must be an object of its legacy class, and an error is tagged with
    // the argument's name.
    Result<PyRecord> record = for_argument("record", read_object<PyRecord>(arg[0], legacy_record_class()));
    if (!record.ok()) return finish(std::move(record).error());
    out.record = std::move(record).value();
    Result<PyEvaluation> evaluation =
        for_argument("evaluation", read_object<PyEvaluation>(arg[1], legacy_evaluation_class()));
    if (!evaluation.ok()) return finish(std::move(evaluation).error());
    out.evaluation = std::move(evaluation).value();
    Result<PyMeasuringTime> time =
        for_argument("measuring_time", read_object<PyMeasuringTime>(arg[2], legacy_measuring_time_class()));
    if (!time.ok()) return finish(std::move(time).error());
    out.measuring_time = std::move(time).value();
    // Absent or None metadata leaves the default; otherwise it must be a dict before read_metadata
    // reads it.
    if (arg[3] != nullptr && arg[3] != Py_None) {
      if (Status s = check_dict_argument(arg[3]); !s.ok()) return finish(argument_error("metadata", s.error()));
      Result<PyMetadata> metadata = for_argument("metadata", read_metadata(arg[3]));
      if (!metadata.ok()) return finish(std::move(metadata).error());
      out.metadata = std::move(metadata).value();
    }
    // Wrapped in `type`, the class being called, which for a subclass is that subclass.
    return finish(wrap(type, std::move(out)));
  });
}

// --- text ---

// "SampleSet(record=..., evaluation=..., measuring_time=..., metadata=...)",
// the evaluation as its str or its repr; the metadata is Python's str of its
// dict.
template <bool Repr>
PyObject* text_of(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // A copy, so the text is built from one state taken before any Python code runs in str().
    const PySampleSet snapshot = sample_set(self);
    Result<Ref> metadata = metadata_dict(snapshot.metadata);
    if (!metadata.ok()) return finish(std::move(metadata).error());
    Ref metadata_text = Ref::steal(PyObject_Str(metadata->get()));
    // PyObject_Str has left its Python error set, so nullptr is returned directly.
    if (!metadata_text) return nullptr;
    Result<std::string> shown = read_str(metadata_text.get());
    if (!shown.ok()) return finish(std::move(shown).error());
    // The record and measuring time always appear as their text; only the evaluation follows Repr.
    std::string out = "SampleSet(record=" + snapshot.record.text() + ", evaluation=";
    out += Repr ? snapshot.evaluation.repr() : snapshot.evaluation.text();
    out += ", measuring_time=" + snapshot.measuring_time.text() + ", metadata=" + *shown + ")";
    return str_object(out);
  });
}

// Record, evaluation and measuring time share the templated getter and setter, each closure naming
// its attribute.
PyGetSetDef getset[] = {
    {"record", get_object<PyRecord, &PySampleSet::record, legacy_record_class>,
     set_object<PyRecord, &PySampleSet::record, legacy_record_class>, "The solutions of the samples (a `Record`).",
     const_cast<char*>("record")},
    {"evaluation", get_object<PyEvaluation, &PySampleSet::evaluation, legacy_evaluation_class>,
     set_object<PyEvaluation, &PySampleSet::evaluation, legacy_evaluation_class>,
     "The evaluation of the samples (an `Evaluation`).", const_cast<char*>("evaluation")},
    {"measuring_time", get_object<PyMeasuringTime, &PySampleSet::measuring_time, legacy_measuring_time_class>,
     set_object<PyMeasuringTime, &PySampleSet::measuring_time, legacy_measuring_time_class>,
     "The times of the run (a `MeasuringTime`).", const_cast<char*>("measuring_time")},
    {"metadata", get_metadata, set_metadata, "Free-form metadata of the run (a `dict`).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cast through void (*)() converts between unrelated function-pointer types; Python passes the
// keywords because each entry using it sets METH_KEYWORDS.
PyCFunction keywords(KeywordFunction f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

// Each docstring opens with "name($self)\n--\n\n", the form from which Python reads a text
// signature.
PyMethodDef methods[] = {
    {"to_pandas", to_pandas, METH_NOARGS,
     "to_pandas($self)\n--\n\nConvert into a `pandas.DataFrame`: the record's columns, then the evaluation's, one "
     "row per sample."},
    {"is_dense", is_dense, METH_NOARGS, "is_dense($self)\n--\n\nWhether the record's solution is dense."},
    {"is_sparse", is_sparse, METH_NOARGS, "is_sparse($self)\n--\n\nWhether the record's solution is sparse."},
    {"to_dense", to_dense, METH_NOARGS, "to_dense($self)\n--\n\nA new `SampleSet` whose record is dense."},
    {"feasible", keywords(select_samples<&PySampleSet::feasible, kFeasible>), METH_VARARGS | METH_KEYWORDS,
     "feasible($self, rtol=1e-5, atol=1e-8)\n--\n\nA new `SampleSet` of the feasible samples: those whose "
     "constraint violations sum to v with |v| <= atol + rtol * |v|."},
    {"infeasible", keywords(select_samples<&PySampleSet::infeasible, kInfeasible>), METH_VARARGS | METH_KEYWORDS,
     "infeasible($self, rtol=1e-5, atol=1e-8)\n--\n\nA new `SampleSet` of the samples that `feasible` leaves out."},
    {"lowest", keywords(select_samples<&PySampleSet::lowest, kLowest>), METH_VARARGS | METH_KEYWORDS,
     "lowest($self, rtol=1e-5, atol=1e-8)\n--\n\nA new `SampleSet` of the feasible samples with the least "
     "objective value."},
    {"get_backend_calculation_time", get_backend_calculation_time, METH_NOARGS,
     "get_backend_calculation_time($self)\n--\n\nThe durations in seconds of the timing spans recorded in the "
     "metadata, as a tree under each root span."},
    {nullptr, nullptr, 0, nullptr},
};

// Docstrings of to_dict, from_dict, to_json and from_json, in the order those four are passed to
// form_method_table below.
const FormDocs kFormDocs = {
    "to_dict($self)\n--\n\nConvert into a dict.\n\nReturns\n-------\ndict: A dict with the keys \"record\", "
    "\"evaluation\", \"measuring_time\" and \"metadata\".\n",
    "from_dict(dict)\n--\n\nCreate a `SampleSet` object from the given dict.\n\nThe keys \"record\", \"evaluation\" "
    "and \"measuring_time\" are required, \"metadata\" is optional; other keys are ignored.\n\nArgs\n----\n"
    "- `dict` (`dict`): A dict holding the fields.\n\nReturns\n-------\nSampleSet: The created object.\n",
    "to_json($self)\n--\n\nSerialize the `SampleSet` object into a JSON string.\n\nReturns\n-------\nstr: The JSON "
    "string.\n\nNote\n----\nA numpy array is serialized into a list.\n",
    "from_json(json)\n--\n\nCreate a `SampleSet` object from the JSON string.\n\nArgs\n----\n- `json` (`str`): A "
    "JSON string.\n\nReturns\n-------\nSampleSet: The created object.\n",
};

const char kDoc[] =
    "SampleSet(record, evaluation, measuring_time, metadata=None)\n--\n\n"
    "A class for the result of one solver run.\n\n"
    "Attributes\n"
    "-----------\n"
    "- `record` (`Record`): The solutions of the samples and how often each was observed.\n"
    "- `evaluation` (`Evaluation`): The evaluation of the samples.\n"
    "- `measuring_time` (`MeasuringTime`): The times of the run.\n"
    "- `metadata` (`dict`): Free-form metadata of the run. Defaults to an empty dict.\n";

// text_of<false> gives str and text_of<true> gives repr; the method table joins the methods above
// with the four form methods.
PyTypeObject* build() {
  ClassSpec spec = value_class_spec<PySampleSet, legacy_sample_set_class>("tarnwick.SampleSet", kDoc, construct,
                                                                         text_of<false>, text_of<true>);
  spec.methods = form_method_table(methods, to_dict, from_dict, to_json, from_json, kFormDocs);
  spec.getset = getset;
  return build_class(spec);
}

PyObject* concatenate_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"sample_sets"};
  static const Signature sig = signature("concatenate", names, 1);
  // Every item must be an object of the legacy class. concatenate then refuses an empty list and
  // returns a single set as it is; with more sets it fails at the first dense one.
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    Result<std::vector<PySampleSet>> sets = for_argument(
        "sample_sets", read_list<PySampleSet>(arg[0], [](PyObject* item) {
          return read_object<PySampleSet>(item, legacy_sample_set_class());
        }));
    if (!sets.ok()) return std::move(sets).error();
    return new_sample_set(concatenate(std::move(sets).value()));
  });
}

}  // namespace

// The class object of the legacy SampleSet, obtained through class_once over build.
PyTypeObject* legacy_sample_set_class() { return class_once<build>(); }

// The entry for the module function, kept apart from the class's method table.
PyMethodDef concatenate_function = keyword_function(
    "concatenate", concatenate_entry,
    "concatenate(sample_sets)\n--\n\nJoin legacy `SampleSet` objects, all of them sparse, into one: their samples "
    "one after another, every variable and constraint name of any of them, no times and no metadata.");

}  // namespace tw::py
