/*
 * Maps native error values onto Python exceptions and back. The module's own exception classes are
 * made lazily and cached in function-local statics, and exception_type picks the class for each
 * ErrorClass. fetch_error moves the pending Python exception into a Fetched held by the Error's
 * foreign pointer, and raise restores it unchanged, so the exception keeps its original type,
 * value and traceback. caused_by chains a new exception onto such a value, and the fatal checks
 * keep interrupts, exits and MemoryError from being discarded by failed attempts.
 */
#include "binding/errors.hpp"

#include <cstring>
#include <memory>

namespace tw::py {

namespace {

PyObject* make_exception(const char* qualified_name, const char* doc, PyObject* base) {
  PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
  // Creating a class from literal texts only fails when the interpreter is
  // out of memory; there is nothing sensible to continue with.
  if (type == nullptr) Py_FatalError("tarnwick: cannot create an exception class");
  return type;
}

// An exception fetched from Python, kept until it is raised again.
struct Fetched {
  Fetched(PyObject* t, PyObject* v, PyObject* tb) noexcept : type(t), value(v), traceback(tb) {}
  // Copying is deleted so each reference is released exactly once; sharing happens through the
  // shared_ptr in Error::foreign.
  Fetched(const Fetched&) = delete;
  Fetched& operator=(const Fetched&) = delete;
  PyObject* type;
  PyObject* value;
  PyObject* traceback;
  ~Fetched() {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }
};

bool is_fatal_type(PyObject* type) {
  // PyErr_GivenExceptionMatches also accepts subclasses, so any subclass of these three counts as
  // fatal; a null type, meaning nothing is pending, does not.
  return type != nullptr &&
         (PyErr_GivenExceptionMatches(type, PyExc_KeyboardInterrupt) ||
          PyErr_GivenExceptionMatches(type, PyExc_SystemExit) || PyErr_GivenExceptionMatches(type, PyExc_MemoryError));
}

}  // namespace

PyObject* modeling_error_type() {
  // The static is initialised on the first call only, and because make_exception aborts on
  // failure, the returned class is never null.
  static PyObject* type = make_exception("tarnwick.ModelingError", "Error while creating a model.", PyExc_Exception);
  return type;
}

PyObject* interpreter_error_type() {
  static PyObject* type =
      make_exception("tarnwick.InterpreterError", "Error while interpreting the model.", PyExc_RuntimeError);
  return type;
}

PyObject* protobuf_serialization_error_type() {
  static PyObject* type = make_exception("tarnwick.ProtobufSerializationError",
                                         "Failed to encode the object to a buffer.", PyExc_Exception);
  return type;
}

PyObject* protobuf_deserialization_error_type() {
  static PyObject* type = make_exception("tarnwick.ProtobufDeserializationError",
                                         "Failed to decode the buffer to an instance.", PyExc_Exception);
  return type;
}

PyObject* internal_failure_type() {
  static PyObject* type = make_exception(
      "tarnwick.InternalFailure", "A failure inside the native core that is not an error of the model.",
      PyExc_BaseException);
  return type;
}

PyObject* exception_type(ErrorClass cls) {
  switch (cls) {
    case ErrorClass::TypeError: return PyExc_TypeError;
    case ErrorClass::ValueError: return PyExc_ValueError;
    case ErrorClass::IndexError: return PyExc_IndexError;
    case ErrorClass::KeyError: return PyExc_KeyError;
    case ErrorClass::ZeroDivisionError: return PyExc_ZeroDivisionError;
    case ErrorClass::AttributeError: return PyExc_AttributeError;
    case ErrorClass::OverflowError: return PyExc_OverflowError;
    case ErrorClass::StopIteration: return PyExc_StopIteration;
    case ErrorClass::ImportError: return PyExc_ImportError;
    case ErrorClass::ModelingError: return modeling_error_type();
    case ErrorClass::InterpreterError: return interpreter_error_type();
    case ErrorClass::ProtobufSerializationError: return protobuf_serialization_error_type();
    case ErrorClass::ProtobufDeserializationError: return protobuf_deserialization_error_type();
    // These three have no class of their own and are raised as RuntimeError; a Python error
    // reaches here only when it carries no fetched exception.
    case ErrorClass::Plain:
    case ErrorClass::RuntimeError:
    case ErrorClass::Python: break;
  }
  return PyExc_RuntimeError;
}

void raise(const Error& error) {
  if (error.cls == ErrorClass::Python && error.foreign) {
    auto* f = static_cast<Fetched*>(error.foreign.get());
    // PyErr_Restore steals one reference to each while the Fetched keeps its own, so the same
    // Error can be raised again later.
    Py_XINCREF(f->type);
    Py_XINCREF(f->value);
    Py_XINCREF(f->traceback);
    PyErr_Restore(f->type, f->value, f->traceback);
    return;
  }
  // Undecodable bytes are replaced rather than failing, so an ill-formed message still yields an
  // exception; if decoding fails anyway, its own error is left pending.
  Ref message = Ref::steal(PyUnicode_DecodeUTF8(error.message.data(),
                                                static_cast<Py_ssize_t>(error.message.size()), "replace"));
  if (!message) return;
  PyErr_SetObject(exception_type(error.cls), message.get());
}

Error fetch_error() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // With nothing pending, a RuntimeError value is returned so the caller still gets an error.
  if (type == nullptr) return Error::of(ErrorClass::RuntimeError, "an operation failed without an error");
  PyErr_NormalizeException(&type, &value, &traceback);
  // Attaching the traceback puts it on the exception object itself, not only in the fetched
  // triple.
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  // Owned from here on, so that a failed allocation below releases them.
  auto fetched = std::make_unique<Fetched>(type, value, traceback);
  std::string message;
  if (value != nullptr) {
    if (PyObject* s = PyObject_Str(value)) {
      if (const char* text = PyUnicode_AsUTF8(s)) message = text;
      Py_DECREF(s);
    }
    // str() of the value may itself raise; clearing afterwards leaves nothing pending, and the
    // message then stays empty.
    PyErr_Clear();
  }
  Error e = Error::of(ErrorClass::Python, std::move(message));
  e.foreign = std::shared_ptr<Fetched>(std::move(fetched));
  return e;
}

bool pending_error_is_fatal() { return is_fatal_type(PyErr_Occurred()); }

std::optional<Error> discard_attempt_error() {
  if (!PyErr_Occurred()) return std::nullopt;
  if (pending_error_is_fatal()) return fetch_error();
  PyErr_Clear();
  return std::nullopt;
}

}  // namespace tw::py

namespace tw::py {
bool is_type_error(const Error& error) {
  if (error.cls == ErrorClass::TypeError) return true;
  if (error.cls != ErrorClass::Python || !error.foreign) return false;
  auto* f = static_cast<Fetched*>(error.foreign.get());
  return f->type != nullptr && PyErr_GivenExceptionMatches(f->type, PyExc_TypeError);
}

Error caused_by(ErrorClass cls, std::string message, Error cause) {
  if (is_fatal_error(cause)) return cause;
  // Raising and refetching turns any cause, native or Python, into a Fetched whose value can serve
  // as __cause__.
  raise(cause);
  Error fetched_cause = fetch_error();
  auto* inner = static_cast<Fetched*>(fetched_cause.foreign.get());
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return fetch_error();
  Ref outer = Ref::steal(PyObject_CallOneArg(exception_type(cls), text.get()));
  if (!outer) return fetch_error();
  if (inner != nullptr && inner->value != nullptr) {
    Py_INCREF(inner->value);
    // PyException_SetCause steals a reference, hence the increment above, since inner still owns
    // its own.
    PyException_SetCause(outer.get(), inner->value);
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(outer.get())), outer.get());
  // Fetching the raised instance gives a Python-class error, e.g. a ValueError whose __cause__ is
  // the original KeyError.
  return fetch_error();
}

std::string error_class_name(const Error& error) {
  PyObject* type = exception_type(error.cls);
  if (error.cls == ErrorClass::Python && error.foreign) {
    auto* f = static_cast<Fetched*>(error.foreign.get());
    if (f->type != nullptr) type = f->type;
  }
  const char* name = reinterpret_cast<PyTypeObject*>(type)->tp_name;
  const char* dot = std::strrchr(name, '.');
  // Builtin names have no dot and are returned whole; "tarnwick.ModelingError" becomes
  // "ModelingError".
  return dot ? dot + 1 : name;
}

bool is_fatal_error(const Error& error) {
  if (error.cls != ErrorClass::Python || !error.foreign) return false;
  return is_fatal_type(static_cast<Fetched*>(error.foreign.get())->type);
}
}  // namespace tw::py
