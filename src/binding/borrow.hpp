#pragma once
// Objects that change in place, and the borrow flag that keeps a change
// from running under a reader or another change.
//
// Every call holds the interpreter lock, so two calls on one object can
// only overlap through Python code that a call runs (a conversion, a
// callback) and that calls back into the same object. A method takes the
// object shared to read it or exclusive to change it, for as long as it
// uses the native value: an exclusive borrow while any borrow is held fails
// with RuntimeError "Already borrowed", a shared one while an exclusive one
// is held with "Already mutably borrowed". Arguments are converted before
// the borrow is taken, so a conversion may itself read the object.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "binding/object.hpp"

namespace tw::py {

// 0 free, n > 0 held shared n times, -1 held exclusive. Zero-filled memory
// is a free flag, which is how tp_alloc leaves it.
class BorrowFlag {
 public:
  Status acquire_shared() {
    if (state_ < 0) return Error::of(ErrorClass::RuntimeError, "Already mutably borrowed");
    ++state_;
    return ok_status();
  }
  Status acquire_exclusive() {
    if (state_ != 0) return Error::of(ErrorClass::RuntimeError, "Already borrowed");
    state_ = -1;
    return ok_status();
  }
  void release_shared() noexcept { --state_; }
  void release_exclusive() noexcept { state_ = 0; }
  bool free() const noexcept { return state_ == 0; }
  bool exclusive() const noexcept { return state_ < 0; }

 private:
  std::int64_t state_ = 0;
};

// The layout of an object whose value changes in place: an Object<T> (so
// value_of<T> reaches the value) followed by its flag.
template <class T>
struct MutableObject {
  PyObject_HEAD
  T value;
  BorrowFlag flag;
};

template <class T>
BorrowFlag& borrow_flag(PyObject* self) noexcept {
  return reinterpret_cast<MutableObject<T>*>(self)->flag;
}

template <class T>
ClassSpec mutable_class_spec(const char* qualified_name, const char* doc, newfunc constructor) {
  static_assert(offsetof(MutableObject<T>, value) == offsetof(Object<T>, value));
  return ClassSpec{qualified_name, doc, static_cast<int>(sizeof(MutableObject<T>)), &dealloc_object<T>, constructor};
}

// A borrow of the object's value, shared (a const T&) or exclusive (a T&),
// released when the guard goes out of scope.
template <class T, bool Exclusive>
class Borrow {
 public:
  using Value = std::conditional_t<Exclusive, T&, const T&>;
  static Result<Borrow> take(PyObject* self) {
    BorrowFlag& flag = borrow_flag<T>(self);
    Status s = Exclusive ? flag.acquire_exclusive() : flag.acquire_shared();
    if (!s.ok()) return std::move(s).error();
    return Borrow(self);
  }
  Borrow(Borrow&& other) noexcept : self_(std::exchange(other.self_, nullptr)) {}
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() {
    if (self_ == nullptr) return;
    if constexpr (Exclusive) {
      borrow_flag<T>(self_).release_exclusive();
    } else {
      borrow_flag<T>(self_).release_shared();
    }
  }
  Value get() const noexcept { return value_of<T>(self_); }

 private:
  explicit Borrow(PyObject* self) noexcept : self_(self) {}
  PyObject* self_;
};

// For a reader that uses the value in place and runs no Python code while
// it does: the shared borrow would be taken and released around it, so
// only a change under way refuses it.
template <class T>
Status check_readable(PyObject* self) {
  if (borrow_flag<T>(self).exclusive()) return Error::of(ErrorClass::RuntimeError, "Already mutably borrowed");
  return ok_status();
}

// Runs `body(value)` with the object's value borrowed shared or exclusive.
template <class T, class Body>
auto with_shared(PyObject* self, Body&& body) -> decltype(body(std::declval<const T&>())) {
  auto borrow = TW_TRY((Borrow<T, false>::take(self)));
  return body(borrow.get());
}

template <class T, class Body>
auto with_exclusive(PyObject* self, Body&& body) -> decltype(body(std::declval<T&>())) {
  auto borrow = TW_TRY((Borrow<T, true>::take(self)));
  return body(borrow.get());
}

}  // namespace tw::py
