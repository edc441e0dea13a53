// Python classes VarType, SparseVarValues and Sample. Objects share their
// read-only record; every attribute read makes new objects.
#include "sample_set/sample_py.hpp"

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/enum_class.hpp"
#include "binding/numpy.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/evaluation_py.hpp"
#include "sample_set/info_value_py.hpp"
#include "sample_set/name_map_py.hpp"
#include "sample_set/record_py.hpp"
#include "sample_set/tuple_map_py.hpp"
#include "util/uuid.hpp"

namespace tw::py {

namespace {

// The binding layer's name of a NumPy float64 array of any dimension count.
constexpr const char* kFloat64ArrayName = "NDArray[float64]";

// Listed in the same order as the VarType enumerators and kVarTypeNames, each Python member name
// paired with its repr text.
constexpr EnumMember kVarTypeMembers[] = {
    {"CONTINUOUS", "VarType.CONTINUOUS"}, {"INTEGER", "VarType.INTEGER"}, {"BINARY", "VarType.BINARY"}};
constexpr EnumSpec kVarTypeSpec{"tarnwick.experimental.VarType", nullptr, kVarTypeMembers,
                                std::size(kVarTypeMembers)};
using VarTypeClass = EnumClass<VarType, kVarTypeSpec>;

// ---- dense arrays ----

bool is_float64_array(PyObject* object) {
  // Only NumPy arrays pass, so a list or a scalar is refused here before its contents are looked
  // at.
  if (!PyArray_Check(object)) return false;
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  // Equivalent type numbers accept any spelling of the float64 dtype. Byte-swapped arrays are
  // refused because the dense view reads raw native doubles. Non-contiguous arrays still pass,
  // since the view carries their strides.
  return PyArray_EquivTypenums(PyArray_TYPE(array), NPY_FLOAT64) && PyArray_ISNOTSWAPPED(array);
}

// On success the same borrowed object comes back unchanged. Any other object fails with a
// conversion error naming the float64 array type.
Result<PyObject*> float64_array(PyObject* object) {
  if (!is_float64_array(object)) return cannot_convert(object, kFloat64ArrayName);
  return object;
}

// The array read in place: one pass, nothing of it kept.
VarValueRef var_value_of_array(std::string name, PyObject* object, VarType var_type) {
  // Precondition: the object has already passed is_float64_array, because this cast is unchecked.
  // Only the data pointer is borrowed, so the array must stay alive until var_value_from_array
  // returns. Example: a C-order 2×3 array gives shape {2,3} and strides {24,8}.
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  int ndim = PyArray_NDIM(array);
  DenseView view{PyArray_BYTES(array), {}, {}};
  for (int i = 0; i < ndim; ++i) {
    // NumPy axis lengths are never negative, so the unsigned cast keeps them. Strides stay signed
    // because a reversed view has negative ones.
    view.shape.push_back(static_cast<std::uint64_t>(PyArray_DIM(array, i)));
    view.strides.push_back(static_cast<std::int64_t>(PyArray_STRIDE(array, i)));
  }
  return var_value_from_array(std::move(name), view, var_type);
}

// A new zeroed C-order float64 array of the value's shape holding its
// elements; a shape no array can have is exhausted memory.
Result<Ref> to_dense(const PyVarValue& value) {
  // Each axis is checked against NPY_MAX_INTP before narrowing. Without it, a shape given to the
  // constructor as any u64 could wrap into a negative npy_intp.
  std::vector<npy_intp> dims;
  for (std::uint64_t dim : value.shape) {
    if (dim > static_cast<std::uint64_t>(NPY_MAX_INTP)) {
      PyErr_NoMemory();
      return fetch_error();
    }
    dims.push_back(static_cast<npy_intp>(dim));
  }
  // Both the element count and its size in bytes must fit npy_intp. On a 64-bit build, shape
  // (2^61,) has a valid count, but 2^64 bytes exceeds 2^63−1, so it raises MemoryError. Shape
  // (2^60, 16) overflows the count itself.
  std::optional<std::uint64_t> count = element_count(value.shape);
  if (!count || *count > static_cast<std::uint64_t>(NPY_MAX_INTP) / sizeof(double)) {
    PyErr_NoMemory();
    return fetch_error();
  }
  // The array must start zeroed because scatter_dense writes only the stored elements. The final 0
  // requests C order, matching the row-major layout scatter_dense writes.
  Ref array = Ref::steal(PyArray_ZEROS(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT64, 0));
  if (!array) return fetch_error();
  auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
  // On a bad key, the partly filled array is released with `array` and only the IndexError is
  // returned.
  if (Status s = scatter_dense(value, data); !s.ok()) return std::move(s).error();
  return array;
}

// A list through numpy.array, which must give float64.
Result<Ref> array_of_list(PyObject* list) {
  // numpy is imported on every call. After the first call, the import is answered from Python's
  // module cache.
  Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
  if (!numpy) return fetch_error();
  Ref make = Ref::steal(PyObject_GetAttrString(numpy.get(), "array"));
  if (!make) return fetch_error();
  // numpy.array infers the dtype. [1, 2] gives an integer array and fails the check below, while
  // [1.0, 2] gives float64. Nested lists give arrays with more dimensions.
  Ref array = Ref::steal(PyObject_CallOneArg(make.get(), list));
  if (!array) return fetch_error();
  if (!is_float64_array(array.get())) return cannot_convert(array.get(), kFloat64ArrayName);
  return array;
}

// ---- SparseVarValues ----

const VarValueRef& var_value(PyObject* self) { return value_of<VarValueRef>(self); }

// Only an omitted argument defaults to CONTINUOUS. An explicit None goes to VarTypeClass::read
// like any other value.
Result<VarType> read_var_type_argument(PyObject* object) {
  if (object == nullptr) return VarType::Continuous;
  return for_argument("var_type", VarTypeClass::read(object));
}

// Arguments are read in declaration order, and the first failure is the one reported. Nothing here
// checks the value keys against the shape; only to_dense refuses keys that do not fit.
PyObject* new_var_values(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name", "values", "shape", "var_type"};
    static const Signature sig = signature("SparseVarValues", names, 3);
    PyObject* arg[4];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<std::string> name = for_argument("name", read_str(arg[0]));
    if (!name.ok()) return finish(std::move(name).error());
    Result<TupleMap> values = read_tuple_map_argument(arg[1], "values");
    if (!values.ok()) return finish(std::move(values).error());
    Result<std::vector<std::uint64_t>> shape = for_argument("shape", read_list<std::uint64_t>(arg[2], read_u64));
    if (!shape.ok()) return finish(std::move(shape).error());
    Result<VarType> var_type = read_var_type_argument(arg[3]);
    if (!var_type.ok()) return finish(std::move(var_type).error());
    return finish(wrap(type, VarValueRef::make(std::move(name).value(), std::move(values).value(),
                                                std::move(shape).value(), *var_type)));
  });
}

// Unlike from_dense_arrays, only a float64 array is accepted here, not a list. The result is
// always built as the SparseVarValues class.
PyObject* var_values_from_array(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"name", "array", "var_type"};
  static const Signature sig = signature("from_array", names, 2);
  return call_function<3>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    std::string name = TW_TRY(for_argument("name", read_str(arg[0])));
    PyObject* array = TW_TRY(for_argument("array", float64_array(arg[1])));
    VarType var_type = TW_TRY(read_var_type_argument(arg[2]));
    return wrap(sparse_var_values_class(), var_value_of_array(std::move(name), array, var_type));
  });
}

// Every call allocates a new zeroed array, so editing it never touches the stored values.
PyObject* var_values_to_dense(PyObject* self, PyObject*) {
  return record_getter<VarValueRef, [](const PyVarValue& v) { return to_dense(v); }>(self, nullptr);
}

PyObject* get_var_name(PyObject* self, void*) { return str_object(var_value(self)->name); }
// Each read builds a new dict from the sparse map.
constexpr auto get_var_values =
    record_getter<VarValueRef, [](const PyVarValue& v) { return tuple_map_to_dict(v.values); }>;
constexpr auto get_var_shape =
    record_getter<VarValueRef, [](const PyVarValue& v) { return dict_form::index_tuple(v.shape); }>;
PyObject* get_var_type(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(VarTypeClass::object(var_value(self)->var_type)); });
}

// Every setter is null, so all four attributes are read-only.
PyGetSetDef var_values_getset[] = {
    {"name", get_var_name, nullptr, nullptr, nullptr},
    {"values", get_var_values, nullptr, nullptr, nullptr},
    {"shape", get_var_shape, nullptr, nullptr, nullptr},
    {"var_type", get_var_type, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef var_values_methods[] = {
    keyword_method("from_array", var_values_from_array, "from_array(name, array, var_type=...)\n--\n\n", METH_STATIC),
    {"to_dense", var_values_to_dense, METH_NOARGS, "to_dense($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The cast to Append picks the PyVarValue overload of append_text for repr.
PyTypeObject* build_var_values() {
  ClassSpec spec = class_spec<VarValueRef>("tarnwick.experimental.SparseVarValues",
                                           "SparseVarValues(name, values, shape, var_type=...)\n--\n\n",
                                           new_var_values);
  spec.methods = var_values_methods;
  spec.getset = var_values_getset;
  using Append = void (*)(std::string&, const PyVarValue&);
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(record_text<VarValueRef, Append(append_text)>)}};
  return build_class(spec);
}

// This order fixes the case indices in read_var_value_dict_form's switch.
constexpr const char* kVarValueFields[] = {"name", "values", "shape", "var_type"};

// Tuple-keyed values are written as an association list, and var_type as its name. The name is
// taken from kVarTypeNames by the enumerator's value, for example Binary (2) gives "BINARY".
Result<Ref> var_value_dict_form(const PyVarValue& v) {
  using dict_form::put;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  TW_TRY(put(out.get(), "name", str_object(v.name)));
  TW_TRY(put(out.get(), "values", TW_TRY(tuple_map_to_assoc_list(v.values)).release()));
  TW_TRY(put(out.get(), "shape", TW_TRY(dict_form::index_tuple(v.shape)).release()));
  TW_TRY(put(out.get(), "var_type", PyUnicode_FromString(kVarTypeNames[static_cast<std::size_t>(v.var_type)])));
  return out;
}

// A variant name, or a dict of one entry keyed by one (its value ignored).
Result<VarType> read_var_type_dict_form(PyObject* object) {
  // Accepts either "BINARY" or {"BINARY": anything}. The dict's value is unused, but a failure
  // from dict_form::walk on it still fails the read.
  PyObject* name = object;
  if (PyDict_Check(object)) {
    // Dicts of zero or of two or more entries are refused first, so PyDict_Next below always
    // yields exactly one entry.
    if (PyDict_Size(object) != 1) return dict_form::wrong_type(object, "enum PyVarType");
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    PyDict_Next(object, &pos, &key, &value);
    // PyDict_Next hands out borrowed references; these keep the key and value alive while they are
    // used.
    Ref keep_key = Ref::borrow(key), keep_value = Ref::borrow(value);
    if (!PyUnicode_Check(key)) return dict_form::wrong_type(key, "variant identifier");
    TW_TRY(dict_form::walk(value));
    name = key;
  } else if (!PyUnicode_Check(object)) {
    return dict_form::wrong_type(object, "enum PyVarType");
  }
  std::string text = TW_TRY(dict_form::read_text(name));
  // Matching is exact and case-sensitive, so "binary" gets the unknown-variant error. The matching
  // index is the enumerator's value.
  for (std::size_t i = 0; i < std::size(kVarTypeNames); ++i) {
    if (text == kVarTypeNames[i]) return static_cast<VarType>(i);
  }
  return dict_form::failure("unknown variant `" + text + "`, expected one of `CONTINUOUS`, `INTEGER`, `BINARY`");
}

Result<VarValueRef> read_var_value_dict_form(PyObject* object) {
  std::string name;
  TupleMap values;
  std::vector<std::uint64_t> shape;
  // These starting values stand for any field index that read_record never passes to the callback.
  VarType var_type = VarType::Continuous;
  Status s = dict_form::read_record(object, {"PyVarValue", kVarValueFields}, [&](std::size_t i, PyObject* v) -> Status {
    switch (i) {
      case 0: name = TW_TRY(dict_form::read_text(v)); break;
      case 1: values = TW_TRY(read_assoc_list(v)); break;
      case 2:
        // Cleared so that only this sequence's dims remain if this case runs more than once.
        shape.clear();
        // Returns directly instead of breaking, passing on the sequence's status. The first
        // element that is not a u64 stops the read.
        return dict_form::read_sequence(v, "a sequence", [&](PyObject* dim) -> Status {
          shape.push_back(TW_TRY(dict_form::read_u64(dim)));
          return ok_status();
        });
      default: var_type = TW_TRY(read_var_type_dict_form(v)); break;
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return VarValueRef::make(std::move(name), std::move(values), std::move(shape), var_type);
}

// ---- Sample ----

const SampleRef& sample(PyObject* self) { return value_of<SampleRef>(self); }

Result<std::uint64_t> read_count_argument(PyObject* object) {
  // An omitted count means 1; an explicit 0 is accepted as given.
  if (object == nullptr) return std::uint64_t{1};
  return for_argument("num_occurrences", read_u64(object));
}

Result<std::string> read_run_id_argument(PyObject* object) {
  std::optional<std::string> given = TW_TRY(for_argument("run_id", read_optional_str(object)));
  // An omitted or None run_id becomes a fresh random UUID. Two samples built that way therefore
  // land in different runs when a set is separated.
  return given ? std::move(*given) : uuid_v4();
}

Result<InfoMap> read_info_argument(PyObject* object, const char* argument) {
  // Omitted and None both give an empty map.
  if (object == nullptr || object == Py_None) return InfoMap{};
  return for_argument(argument, read_info_map(object));
}

// All five arguments are optional. Each var_values entry must be a SparseVarValues object, and its
// record is shared rather than copied.
PyObject* new_sample(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"num_occurrences", "run_id", "run_info", "var_values", "eval"};
  static const Signature sig = signature("Sample", names, 0);
  return call_function<5>(sig, args, kwargs, [type](PyObject** arg) -> Result<Ref> {
    std::uint64_t count = TW_TRY(read_count_argument(arg[0]));
    std::string run_id = TW_TRY(read_run_id_argument(arg[1]));
    InfoMap run_info = TW_TRY(read_info_argument(arg[2], "run_info"));
    VarValueMap var_values;
    if (arg[3] != nullptr && arg[3] != Py_None) {
      var_values = TW_TRY(for_argument("var_values", read_name_map<VarValueRef>(arg[3], [](PyObject* v) {
                                         return read_object<VarValueRef>(v, sparse_var_values_class());
                                       })));
    }
    // Without an eval argument, the sample carries the empty evaluation.
    EvaluationRef eval = empty_evaluation();
    if (arg[4] != nullptr && arg[4] != Py_None) eval = TW_TRY(for_argument("eval", read_evaluation(arg[4])));
    return wrap(type, SampleRef::make(std::move(run_id), count, std::move(run_info),
                                      std::move(var_values), std::move(eval)));
  });
}

// Only `dict` is required. `meta_info` becomes the sample's run_info. The result is always a plain
// Sample built by sample_from_dense, with the empty evaluation.
PyObject* sample_from_dense_arrays(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"dict", "num_occurrences", "var_types", "run_id", "meta_info"};
  static const Signature sig = signature("from_dense_arrays", names, 1);
  return call_function<5>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    NameMap<ArrayUnion> arrays = TW_TRY(for_argument("dict", read_name_map<ArrayUnion>(arg[0], read_array_union)));
    std::uint64_t count = TW_TRY(read_count_argument(arg[1]));
    std::optional<NameMap<VarType>> var_types;
    if (arg[2] != nullptr && arg[2] != Py_None) {
      var_types = TW_TRY(for_argument("var_types", read_name_map<VarType>(arg[2], VarTypeClass::read)));
    }
    std::string run_id = TW_TRY(read_run_id_argument(arg[3]));
    InfoMap run_info = TW_TRY(read_info_argument(arg[4], "meta_info"));
    SampleRef built = TW_TRY(sample_from_dense(arrays, count, var_types ? &*var_types : nullptr, std::move(run_id),
                                               std::move(run_info)));
    return to_python(built);
  });
}

PyObject* sample_is_feasible(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"epsilon"};
  static const Signature sig = signature("is_feasible", names, 0);
  return call_function<1>(sig, args, kwargs, [self](PyObject** arg) -> Result<Ref> {
    // This default matches the 1e-8 in the docstring and in lowest's callers.
    double epsilon = 1e-8;
    if (arg[0] != nullptr) epsilon = TW_TRY(for_argument("epsilon", read_float(arg[0])));
    return bool_object(is_feasible(*sample(self)->eval, epsilon));
  });
}

PyObject* sample_to_dense(PyObject* self, PyObject*) {
  return record_getter<SampleRef, [](const PySample& s) {
    // Maps each variable name to a new dense array. The first variable whose keys do not fit its
    // shape fails the whole call.
    return name_map_to_python(s.var_values, [](const VarValueRef& v) { return to_dense(*v); });
  }>(self, nullptr);
}

PyObject* sample_to_dict(PyObject* self, PyObject*) {
  return record_getter<SampleRef, [](const PySample& s) { return dict_form_of(s); }>(self, nullptr);
}

PyObject* get_run_id(PyObject* self, void*) { return str_object(sample(self)->run_id); }
PyObject* get_num_occurrences(PyObject* self, void*) {
  // Converted from unsigned long long, so the full u64 range of counts reaches Python unchanged.
  return PyLong_FromUnsignedLongLong(sample(self)->num_occurrences);
}
constexpr auto get_run_info = record_getter<SampleRef, [](const PySample& s) { return to_python(s.run_info); }>;
constexpr auto get_sample_var_values = record_getter<SampleRef, [](const PySample& s) {
  // Each read wraps the shared records in new SparseVarValues objects. Two reads of the same
  // variable therefore give distinct but equal objects.
  return name_map_to_python(s.var_values, [](const VarValueRef& v) { return wrap(sparse_var_values_class(), v); });
}>;
constexpr auto get_eval = record_getter<SampleRef, [](const PySample& s) { return to_python(s.eval); }>;

PyGetSetDef sample_getset[] = {
    {"run_id", get_run_id, nullptr, nullptr, nullptr},
    {"num_occurrences", get_num_occurrences, nullptr, nullptr, nullptr},
    {"run_info", get_run_info, nullptr, nullptr, nullptr},
    {"var_values", get_sample_var_values, nullptr, nullptr, nullptr},
    {"eval", get_eval, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// from_dict is bound to the dict-form reader, and the static_cast selects the SampleRef overload
// of to_python.
PyMethodDef sample_methods[] = {
    keyword_method("from_dense_arrays", sample_from_dense_arrays,
                   "from_dense_arrays(dict, num_occurrences=1, var_types=None, run_id=None, meta_info=None)\n--\n\n"
                   "Builds a Sample from a dictionary of dense arrays, one per decision variable, keeping only "
                   "their non-zero elements.",
                   METH_STATIC),
    keyword_method("is_feasible", sample_is_feasible, "is_feasible($self, epsilon=1e-8)\n--\n\n"),
    {"to_dense", sample_to_dense, METH_NOARGS, "to_dense($self)\n--\n\n"},
    {"to_dict", sample_to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\n"
     "Converts this Sample into a regular python dictionary, to be read back by `Sample.from_dict`. "
     "To suit JSON, every mapping keyed by tuples is written as an association list of key-value pairs."},
    keyword_method("from_dict", from_dict_method<read_sample_dict_form, static_cast<Result<Ref> (*)(const SampleRef&)>(to_python)>,
                   "from_dict(dict)\n--\n\n"
                   "Converts a python dictionary into a Sample. It is meant for dictionaries made by `to_dict()`, "
                   "in which every mapping keyed by tuples is an association list of key-value pairs.",
                   METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

const char kSampleDoc[] =
    "Sample(num_occurrences=1, run_id=None, run_info=None, var_values=None, eval=None)\n--\n\n"
    "A Sample representing an individual solution found by running the mathematical optimization model.\n\n"
    "`var_values` holds one `SparseVarValues` per decision variable, keeping only the non-zero elements "
    "keyed by their index tuples; `to_dense()` gives the dense arrays. `run_id` identifies the run in which "
    "the sample was found: it is not an identifier of the sample.";

PyTypeObject* build_sample() {
  using Append = void (*)(std::string&, const PySample&, bool);
  ClassSpec spec = class_spec<SampleRef>("tarnwick.experimental.Sample", kSampleDoc, new_sample);
  spec.methods = sample_methods;
  spec.getset = sample_getset;
  // str leaves out the violation rows and repr includes them. Equality compares records by value,
  // so hashing is switched off and hash() raises TypeError.
  spec.slots = {
      {Py_tp_str, reinterpret_cast<void*>(record_text<SampleRef, Append(append_text), false>)},
      {Py_tp_repr, reinterpret_cast<void*>(record_text<SampleRef, Append(append_text), true>)},
      {Py_tp_richcompare, reinterpret_cast<void*>(value_compare<SampleRef, sample_class>)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
  return build_class(spec);
}

// This order fixes the case indices in read_sample_dict_form's switch.
constexpr const char* kSampleFields[] = {"run_id", "num_occurrences", "run_info", "var_values", "eval"};

}  // namespace

PyTypeObject* var_type_class() { return VarTypeClass::type(); }
PyTypeObject* sparse_var_values_class() { return class_once<build_var_values>(); }
PyTypeObject* sample_class() { return class_once<build_sample>(); }

Result<ArrayUnion> read_array_union(PyObject* object) {
  // A list is accepted without reading its elements. Its conversion, and any failure from it,
  // waits until sample_from_dense. The refusal carries both variants' conversion errors.
  if (is_float64_array(object) || PyList_Check(object)) return ArrayUnion{Ref::borrow(object)};
  return failed_enum_extraction("ArrayUnion", {{"NdArray", cannot_convert(object, kFloat64ArrayName)},
                                               {"List", cannot_convert(object, "PyList")}});
}

// Arrays are processed in the map's iteration order. The first list that numpy cannot turn into
// float64 aborts the build, and no sample is made.
Result<SampleRef> sample_from_dense(const NameMap<ArrayUnion>& arrays, std::uint64_t num_occurrences,
                                    const NameMap<VarType>* var_types, std::string run_id, InfoMap run_info) {
  std::vector<VarValueMap::Entry> values;
  values.reserve(arrays.size());
  for (const auto& [name, given] : arrays) {
    // The copied Ref keeps the caller's object alive, and is replaced by the new array when a list
    // is converted.
    Ref array = given.object;
    if (!is_float64_array(array.get())) array = TW_TRY(array_of_list(array.get()));
    // Kinds are looked up by variable name, and a missing name means CONTINUOUS. Names in
    // var_types that have no array are never looked at.
    const VarType* kind = var_types ? var_types->find(name) : nullptr;
    values.emplace_back(name, var_value_of_array(name, array.get(), kind ? *kind : VarType::Continuous));
  }
  return SampleRef::make(std::move(run_id), num_occurrences, std::move(run_info),
                         VarValueMap::from_entries(std::move(values)), empty_evaluation());
}

Result<Ref> to_python(const SampleRef& s) { return wrap(sample_class(), s); }

Result<SampleRef> read_sample(PyObject* object) { return read_object<SampleRef>(object, sample_class()); }

Result<Ref> dict_form_of(const PySample& s) {
  using dict_form::put;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  // Keys are written in kSampleFields order. Each variable's values become an association list
  // through var_value_dict_form.
  TW_TRY(put(out.get(), "run_id", str_object(s.run_id)));
  TW_TRY(put(out.get(), "num_occurrences", PyLong_FromUnsignedLongLong(s.num_occurrences)));
  TW_TRY(put(out.get(), "run_info", TW_TRY(to_python(s.run_info)).release()));
  Ref values = TW_TRY(name_map_to_python(s.var_values, [](const VarValueRef& v) { return var_value_dict_form(*v); }));
  TW_TRY(put(out.get(), "var_values", values.release()));
  TW_TRY(put(out.get(), "eval", TW_TRY(dict_form_of(*s.eval)).release()));
  return out;
}

Result<SampleRef> read_sample_dict_form(PyObject* object) {
  std::string run_id;
  // Starts at 0, unlike the constructor's default of 1, and keeps that value if read_record never
  // delivers field 1.
  std::uint64_t count = 0;
  InfoMap run_info;
  VarValueMap var_values;
  EvaluationRef eval = empty_evaluation();
  Status s = dict_form::read_record(object, {"PySample", kSampleFields}, [&](std::size_t i, PyObject* v) -> Status {
    switch (i) {
      case 0: run_id = TW_TRY(dict_form::read_text(v)); break;
      case 1: count = TW_TRY(dict_form::read_u64(v)); break;
      case 2: run_info = TW_TRY(read_info_map_dict_form(v)); break;
      case 3: var_values = TW_TRY(read_name_map_dict_form<VarValueRef>(v, read_var_value_dict_form)); break;
      default: eval = TW_TRY(read_evaluation_dict_form(v)); break;
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return SampleRef::make(std::move(run_id), count, std::move(run_info), std::move(var_values), std::move(eval));
}

}  // namespace tw::py
