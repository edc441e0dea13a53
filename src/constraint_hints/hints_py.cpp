#include "constraint_hints/hints_py.hpp"

#include "binding/args.hpp"

namespace tw::py {

namespace {

Result<HintName> hint_name_of_text(PyObject* text) {
  std::string name = TW_TRY(read_str(text));
  if (name == "OneHot") return HintName::OneHot;
  return Error::of(ErrorClass::RuntimeError, "unknown variant `" + name + "`, expected `OneHot`");
}

// A dict names the variant by its one key; the value is the variant's
// content, which OneHot does not have, so it is not looked at.
Result<HintName> read_hint_name(PyObject* object) {
  if (PyUnicode_Check(object)) return hint_name_of_text(object);
  if (PyDict_Check(object) && PyDict_Size(object) == 1) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    PyDict_Next(object, &pos, &key, &value);
    if (PyUnicode_Check(key)) return hint_name_of_text(key);
  }
  return cannot_convert(object, "HintName");
}

}  // namespace

Result<std::optional<std::vector<HintName>>> read_hint_names(PyObject* object) {
  if (object == nullptr || object == Py_None) return std::optional<std::vector<HintName>>();
  std::vector<HintName> names = TW_TRY(for_argument("hints", read_list<HintName>(object, read_hint_name)));
  return std::optional(distinct_hint_names(names));
}

}  // namespace tw::py
