// The function from_old_sampleset of the experimental submodule.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "sample_set/from_old.hpp"
#include "sample_set/info_value_py.hpp"

namespace tw::py {

namespace {

// The legacy metadata as information values; anything that does not read
// so gives no set information rather than an error.
Result<InfoMap> metadata_info(PyObject* sampleset) {
  // A missing metadata attribute gives an empty map; only an error that discard_attempt_error
  // reports as fatal reaches the caller.
  Ref metadata = Ref::steal(PyObject_GetAttrString(sampleset, "metadata"));
  if (!metadata) {
    if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
    return InfoMap();
  }
  // A non-fatal read failure comes back as an empty optional, so metadata that does not read drops
  // the whole map rather than part of it.
  Result<std::optional<InfoMap>> info = attempt(read_info_map(metadata.get()));
  if (!info.ok()) return std::move(info).error();
  return *info ? std::move(**info) : InfoMap();
}

// A current set is wrapped again and a legacy set is copied and converted with its metadata;
// anything else is a TypeError naming its type.
Result<Ref> convert(PyObject* sampleset) {
  PyTypeObject* current = sample_set_class();
  if (current == nullptr) return fetch_error();
  // A current set is immutable: the new object shares its record.
  if (PyObject_TypeCheck(sampleset, current)) return wrap(current, value_of<SampleSetRef>(sampleset));
  PyTypeObject* legacy = legacy_sample_set_class();
  if (legacy == nullptr) return fetch_error();
  if (!PyObject_TypeCheck(sampleset, legacy)) {
    // A type whose name cannot be read appears as "unsupported type" in the message.
    std::optional<std::string> name = TW_TRY(attempt(type_dunder_name(sampleset)));
    return Error::type("Input type must be SampleSet, but was " + name.value_or("unsupported type"));
  }
  // The legacy record is read out first; the conversion then works on this copy alone.
  const old_sample_set::PySampleSet copy = value_of<old_sample_set::PySampleSet>(sampleset);
  Result<InfoMap> info = metadata_info(sampleset);
  if (!info.ok()) return std::move(info).error();
  // A missing list entry in the legacy data ends here with its ValueError, and no object is made.
  Result<SampleSetRef> converted = from_old_sample_set(copy, std::move(info).value());
  if (!converted.ok()) return std::move(converted).error();
  return wrap(current, std::move(converted).value());
}

// Takes exactly one argument, positional or keyword sampleset, and hands it to convert.
PyObject* from_old_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"sampleset"};
  static const Signature sig = signature("from_old_sampleset", names, 1);
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) { return convert(arg[0]); });
}

}  // namespace

PyMethodDef from_old_sampleset_function = keyword_function(
    "from_old_sampleset", from_old_entry,
    "from_old_sampleset(sampleset)\n--\n\nConvert a legacy `SampleSet` into an `experimental.SampleSet`: one "
    "sample per objective value, with fresh run ids and set id and the metadata as set information. An "
    "`experimental.SampleSet` is returned as a new object equal to it.");

}  // namespace tw::py
