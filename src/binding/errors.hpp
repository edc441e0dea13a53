#pragma once
// Turning error values into Python exceptions and back; the module's own
// exception classes; the call guard that every entry point runs inside.
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "binding/ref.hpp"
#include "error/error.hpp"
#include "util/interrupt.hpp"
#include "util/memory_limit.hpp"

namespace tw::py {

// The module's exception classes, each created once on first use.
PyObject* modeling_error_type();
PyObject* interpreter_error_type();
PyObject* protobuf_serialization_error_type();
PyObject* protobuf_deserialization_error_type();
// Raised by the call guard for a failure inside native code that is not an
// error of the model; derives from BaseException so that `except Exception`
// does not swallow it.
PyObject* internal_failure_type();

// The Python class of an error class (Plain maps to RuntimeError).
PyObject* exception_type(ErrorClass cls);

// Sets the pending Python exception from an error value.
void raise(const Error& error);
// Takes the pending Python exception into an error value.
Error fetch_error();
// The pending exception must reach the user even where a failed attempt is
// otherwise discarded: interrupts, exits and exhausted memory.
bool pending_error_is_fatal();
// Clears a pending exception from a failed attempt, unless it is fatal; in
// that case returns it as an error value to propagate.
std::optional<Error> discard_attempt_error();

// A Result becomes a new reference or a raised exception.
inline PyObject* finish(Result<Ref> result) {
  if (result.ok()) return std::move(result).value().release();
  raise(result.error());
  return nullptr;
}

// Runs a body so that no C++ exception crosses into the interpreter.
template <class R, class F>
R guarded(R on_error, F&& body) noexcept {
  try {
    return body();
  } catch (const Interrupted&) {
    // The signal check that threw has set the Python error.
  } catch (const OutOfMemory& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(internal_failure_type(), e.what()[0] ? e.what() : "internal failure");
  } catch (...) {
    PyErr_SetString(internal_failure_type(), "internal failure");
  }
  return on_error;
}

}  // namespace tw::py

namespace tw::py {
// Whether an error value is, or carries, a TypeError.
bool is_type_error(const Error& error);
// The name of the Python class the error is raised as: "TypeError",
// "ModelingError".
std::string error_class_name(const Error& error);
// Whether an error value carries an exception that no failed attempt may
// swallow (see pending_error_is_fatal).
bool is_fatal_error(const Error& error);

// A new exception of `cls` with `message` whose __cause__ is `cause`, for
// errors that name the part that failed and keep the reason beneath. A
// cause that must reach the user (is_fatal_error) is returned unwrapped.
Error caused_by(ErrorClass cls, std::string message, Error cause);

// The outcome of one attempt among several candidates: its value, or
// nothing when it failed and its error may be discarded; an error that
// must reach the user (is_fatal_error) is returned instead.
template <class T>
Result<std::optional<T>> attempt(Result<T> result) {
  if (result.ok()) return std::optional<T>(std::move(result).value());
  if (is_fatal_error(result.error())) return std::move(result).error();
  return std::optional<T>{};
}
}  // namespace tw::py
