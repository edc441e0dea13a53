/*
 * Keeps at most one owned reference to a Python object and drops it on destruction. steal adopts a
 * reference the caller already owns, and borrow adds one. Copies add a reference, while moves
 * transfer it and leave the source null.
 */
#pragma once
// Owned references to Python objects.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tw::py {

class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // Copy-and-swap: the old pointer leaves with `other` and is released when `other` is destroyed.
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace tw::py
