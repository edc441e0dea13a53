#pragma once
// Error values. Native operations return a value or an Error; an Error turns
// into a Python exception only at the Python boundary, so the model code
// needs no Python object to report a failure.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tw {

enum class ErrorClass : std::uint8_t {
  // A message without a class; its user decides the class when raising it.
  Plain,
  TypeError,
  ValueError,
  IndexError,
  KeyError,
  ZeroDivisionError,
  AttributeError,
  RuntimeError,
  OverflowError,
  StopIteration,
  ImportError,
  ModelingError,
  InterpreterError,
  ProtobufSerializationError,
  ProtobufDeserializationError,
  // An exception raised by Python code, carried unchanged in `foreign`.
  Python,
};

struct Error {
  ErrorClass cls = ErrorClass::Plain;
  std::string message;
  // The fetched exception for ErrorClass::Python; owned by the binding layer.
  std::shared_ptr<void> foreign;

  static Error of(ErrorClass cls, std::string message) { return Error{cls, std::move(message), nullptr}; }
  static Error modeling(std::string message) { return of(ErrorClass::ModelingError, std::move(message)); }
  static Error type(std::string message) { return of(ErrorClass::TypeError, std::move(message)); }
  static Error value(std::string message) { return of(ErrorClass::ValueError, std::move(message)); }
  static Error plain(std::string message) { return of(ErrorClass::Plain, std::move(message)); }
};

// A value or an error. Kept deliberately small: construction from either
// side, inspection, and moving the value out.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  Error& error() & { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

// Signed 64-bit integer to double; fails when the double does not read back
// as the same integer (magnitudes beyond 2**53 that are not representable).
Result<double> int_to_float(std::int64_t value);

// Double to an unsigned pointer-sized integer; fails unless the double is a
// whole number in range (saturating at the top, as the float conversion does).
Result<std::uint64_t> truncate_to_usize(double value);

}  // namespace tw

// Propagates the error of a Result-returning expression, else yields its value.
#define TW_TRY(expr)                                  \
  ({                                                  \
    auto tw_try_result_ = (expr);                     \
    if (!tw_try_result_.ok()) return std::move(tw_try_result_).error(); \
    std::move(tw_try_result_).value();                \
  })
