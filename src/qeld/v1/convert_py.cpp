/*
 * Turns QELD messages into Python objects. bytes_of plans the encoding, allocates an uninitialized
 * bytes object of exactly the planned size and writes into it. from_bytes_method takes `qeld.v1`
 * from sys.modules or imports it, then looks up the class's `from_bytes`, and call_with invokes
 * that on the bytes. to_python chains the two, while to_py_bytes stops at the bytes.
 * ConstraintDecoder keeps the method it found in method_, so later calls skip the module and
 * attribute lookups. Every failure comes back as the pending Python exception.
 */
#include "qeld/v1/convert_py.hpp"

#include "binding/errors.hpp"
#include "qeld/v1/encode.hpp"

namespace qeld::v1 {

namespace {

using tw::Error;
using tw::Result;
using tw::py::Ref;

template <class M>
Result<Ref> bytes_of(const M& m) {
  EncodePlan plan = plan_encoding(m);
  // Py_ssize_t is signed, so a size above PY_SSIZE_T_MAX would turn negative in the cast below; it
  // is refused before any allocation.
  if (plan.size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    return Error::of(tw::ErrorClass::OverflowError, "QELD message too large for a bytes object");
  }
  // A null data pointer makes CPython allocate the bytes without filling them; write_encoding then
  // fills exactly plan.size of them in place.
  Ref bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(plan.size)));
  if (!bytes) return tw::py::fetch_error();
  // The plan must come from this same m, since the writer trusts every length it recorded.
  write_encoding(m, plan, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.get())));
  return bytes;
}

// `qeld.v1.<class_name>.from_bytes`, looked up afresh.
Result<Ref> from_bytes_method(const char* class_name) {
  // A module already in sys.modules is taken from there; anything else (not
  // imported yet, or blocked by None) takes the import, which imports it or
  // raises as it does.
  Ref name = Ref::steal(PyUnicode_FromString("qeld.v1"));
  if (!name) return tw::py::fetch_error();
  Ref module = Ref::steal(PyImport_GetModule(name.get()));
  // PyImport_GetModule returns null both when the module is simply absent (no error set) and when
  // it fails (error set); only the second case stops here.
  if (!module && PyErr_Occurred()) return tw::py::fetch_error();
  if (!module || module.get() == Py_None) {
    module = Ref::steal(PyImport_ImportModule("qeld.v1"));
    if (!module) return tw::py::fetch_error();
  }
  Ref cls = Ref::steal(PyObject_GetAttrString(module.get(), class_name));
  if (!cls) return tw::py::fetch_error();
  Ref method = Ref::steal(PyObject_GetAttrString(cls.get(), "from_bytes"));
  if (!method) return tw::py::fetch_error();
  return method;
}

Result<Ref> call_with(const Ref& method, const Ref& bytes) {
  Ref out = Ref::steal(PyObject_CallOneArg(method.get(), bytes.get()));
  if (!out) return tw::py::fetch_error();
  return out;
}

Result<Ref> from_bytes(const Ref& bytes, const char* class_name) {
  // The method is looked up again on every call, unlike ConstraintDecoder::call.
  return call_with(TW_TRY(from_bytes_method(class_name)), bytes);
}

template <class M>
Result<Ref> decoded(const M& m, const char* class_name) {
  return from_bytes(TW_TRY(bytes_of(m)), class_name);
}

}  // namespace

Result<Ref> ConstraintDecoder::operator()(std::string_view encoding) {
  // The encoding is copied into a new bytes object before the call, because `from_bytes` takes
  // bytes.
  Ref bytes = Ref::steal(PyBytes_FromStringAndSize(encoding.data(), static_cast<Py_ssize_t>(encoding.size())));
  if (!bytes) return tw::py::fetch_error();
  return call(bytes);
}

Result<Ref> ConstraintDecoder::call(const Ref& bytes) {
  // A failed lookup leaves method_ empty, so the next call tries the lookup again.
  if (!method_) method_ = TW_TRY(from_bytes_method("Constraint"));
  return call_with(method_, bytes);
}

Result<Ref> to_python(const Instance& m) { return decoded(m, "Instance"); }
Result<Ref> to_python(const Function& m) { return decoded(m, "Function"); }
Result<Ref> to_python(const Constraint& m) { return decoded(m, "Constraint"); }
Result<Ref> to_python(const DecisionVariable& m) { return decoded(m, "DecisionVariable"); }

Result<Ref> to_py_bytes(const Instance& m) { return bytes_of(m); }
Result<Ref> to_py_bytes(const Function& m) { return bytes_of(m); }
Result<Ref> to_py_bytes(const Constraint& m) { return bytes_of(m); }
Result<Ref> to_py_bytes(const DecisionVariable& m) { return bytes_of(m); }

}  // namespace qeld::v1
