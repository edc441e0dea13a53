/*
 * Parses the positional and keyword arguments of a Python call against a Signature, and reads
 * argument values (str, optional str, unsigned integers, floats, bools) into Result values whose
 * failures are Error values rather than raised exceptions. parse_arguments fills
 * borrowed-reference slots first. Callers then convert each slot with a reader and pass the error
 * through argument_error, so that a TypeError names the argument. qualified_type_name and
 * cannot_convert supply the type name that conversion errors quote. failed_enum_extraction joins
 * the failures of every variant tried into one message.
 */
#include "binding/args.hpp"
#include "binding/object.hpp"

#include <cstring>


namespace tw::py {

Status parse_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  // Every slot starts null, so an optional parameter that was not given reads as absent, and the
  // duplicate check below can tell which slots are already taken.
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = nullptr;
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  // Too many positional arguments are refused before any keyword is looked at; with positional 2
  // and three given, the message reads "takes at most 2 positional arguments (3 given)".
  if (static_cast<std::size_t>(nargs) > sig.positional) {
    return Error::type(std::string(sig.function) + "() takes at most " + std::to_string(sig.positional) +
                       " positional argument" + (sig.positional == 1 ? "" : "s") + " (" + std::to_string(nargs) +
                       " given)");
  }
  // Positional arguments fill the first nargs slots in order, borrowed from the tuple without
  // taking a reference.
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) return Error::type("keywords must be strings");
      // Compared as whole strings: a name with an embedded NUL must not
      // match the parameter it starts with.
      std::size_t i = 0;
      while (i < sig.count && PyUnicode_CompareWithASCIIString(key, sig.names[i]) != 0) ++i;
      // No parameter matched. The key's repr is quoted; if repr or its UTF-8 form fails, that
      // error is cleared and '?' is shown instead, so the TypeError raised is always about the
      // unknown keyword.
      if (i == sig.count) {
        Ref shown = Ref::steal(PyObject_Repr(key));
        const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
        PyErr_Clear();
        return Error::type(std::string(sig.function) + "() got an unexpected keyword argument " +
                           (text ? text : "'?'"));
      }
      // A slot that is already set, by position or by an earlier keyword, gives the
      // duplicate-argument error.
      if (out[i] != nullptr) {
        return Error::type(std::string(sig.function) + "() got multiple values for argument '" + sig.names[i] +
                           "'");
      }
      out[i] = value;
    }
  }
  // Required parameters are checked only after the keywords, so each one may be given either by
  // position or by keyword.
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) {
      return Error::type(std::string(sig.function) + "() missing required argument '" + sig.names[i] + "'");
    }
  }
  return ok_status();
}

Error argument_error(const char* name, Error error) {
  // Errors of other classes, such as an OverflowError, pass through unchanged.
  if (!is_type_error(error)) return error;
  return Error::type(std::string("argument '") + name + "': " + error.message);
}

Result<std::string> qualified_type_name(PyTypeObject* type) {
  // Only a class built at run time keeps its qualified name; a static
  // type's tp_name is "module.Name", whose last part is all it has.
  if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) {
    PyObject* qualname = reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname;
    if (qualname != nullptr && PyUnicode_Check(qualname)) {
      Py_ssize_t size = 0;
      if (const char* text = PyUnicode_AsUTF8AndSize(qualname, &size))
        return std::string(text, static_cast<std::size_t>(size));
      // A name holding a lone surrogate has no UTF-8 form: the plain name
      // (which Python keeps encodable) stands in for it.
      if (std::optional<Error> fatal = discard_attempt_error()) return std::move(*fatal);
    }
  }
  // Static types, and heap types without a str qualname, fall back to type_name.
  return std::string(type_name(type));
}

Error cannot_convert(PyObject* object, const char* class_name) {
  Result<std::string> type = qualified_type_name(Py_TYPE(object));
  // If the type name cannot be read, that failure is returned instead of the conversion message.
  if (!type.ok()) return std::move(type).error();
  return Error::type("'" + *type + "' object cannot be converted to '" + class_name + "'");
}

Error failed_enum_extraction(const char* enum_name, const std::vector<VariantFailure>& failures) {
  // A fatal cause from any variant wins over the combined message; the first one in the order
  // tried is returned.
  for (const VariantFailure& f : failures)
    if (is_fatal_error(f.cause)) return f.cause;
  std::string names;
  for (const VariantFailure& f : failures) {
    if (!names.empty()) names += " | ";
    names += f.variant;
  }
  std::string text = std::string("failed to extract enum ") + enum_name + " ('" + names + "')";
  for (const VariantFailure& f : failures) {
    // One line per variant, in the order tried, quoting the cause's class and message. The variant
    // name appears twice, and the field is always .0.
    text += std::string("\n- variant ") + f.variant + " (" + f.variant + "): TypeError: failed to extract field " +
            enum_name + "::" + f.variant + ".0, caused by " + error_class_name(f.cause) + ": " + f.cause.message;
  }
  return Error::type(std::move(text));
}

}  // namespace tw::py

namespace tw::py {

Result<std::string> read_str(PyObject* object) {
  // Only str and its subclasses are accepted; bytes or any other object gives the conversion
  // TypeError naming PyString.
  if (!PyUnicode_Check(object)) return cannot_convert(object, "PyString");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  // A str with no UTF-8 form, such as one holding a lone surrogate, fails here with Python's
  // encoding error.
  if (text == nullptr) return fetch_error();
  return std::string(text, static_cast<std::size_t>(size));
}

Result<std::string> type_dunder_name(PyObject* object) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
  if (!name) return fetch_error();
  return read_str(name.get());
}

Result<std::optional<std::string>> read_optional_str(PyObject* object) {
  // Null covers an optional argument that parse_arguments left unset.
  if (object == nullptr || object == Py_None) return std::optional<std::string>{};
  Result<std::string> s = read_str(object);
  if (!s.ok()) return std::move(s).error();
  return std::optional<std::string>(std::move(s).value());
}

Result<LatexAndDescription> read_latex_description(PyObject* latex, PyObject* description) {
  LatexAndDescription out;
  Result<std::optional<std::string>> l = read_optional_str(latex);
  // latex is read first, so when both arguments are wrong, the error names latex.
  if (!l.ok()) return argument_error("latex", std::move(l).error());
  out.latex = std::move(l).value();
  Result<std::optional<std::string>> d = read_optional_str(description);
  if (!d.ok()) return argument_error("description", std::move(d).error());
  out.description = std::move(d).value();
  return out;
}

Result<std::uint64_t> read_u64(PyObject* object) {
  // The index protocol accepts int, bool and objects with __index__, and refuses float with a
  // TypeError.
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) return fetch_error();
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is both the error marker and the valid value 2^64 - 1, so only a pending
  // exception marks a failure.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch_error();
  return static_cast<std::uint64_t>(v);
}

Result<double> read_float(PyObject* object) {
  double value = PyFloat_AsDouble(object);
  // -1.0 is both a real value and the error marker, so the pending exception decides.
  if (value == -1.0 && PyErr_Occurred()) return fetch_error();
  return value;
}

Result<bool> read_bool(PyObject* object) {
  if (PyBool_Check(object)) return object == Py_True;
  const char* name = Py_TYPE(object)->tp_name;
  // NumPy's bool scalar is recognised by its tp_name alone, without importing NumPy, and both
  // spellings of the name are accepted.
  if (std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0) {
    int truth = PyObject_IsTrue(object);
    if (truth < 0) return fetch_error();
    return truth == 1;
  }
  return cannot_convert(object, "PyBool");
}

Status check_list_argument(PyObject* object) {
  // A str passes the sequence test, so it is refused first.
  if (PyUnicode_Check(object)) return Error::type("Can't extract `str` to `Vec`");
  if (!PySequence_Check(object)) return cannot_convert(object, "Sequence");
  return ok_status();
}

}  // namespace tw::py
