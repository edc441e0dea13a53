#pragma once
// The errors of the QPLIB reader and the result type of its steps. The
// reader stops at the first error; callers see its text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vossel::qplib {

class QplibParseError {
 public:
  enum class Kind : std::uint8_t {
    InvalidProblemType,
    InvalidObjSense,
    InvalidVarType,
    UnexpectedEof,
    LineFormat,
    ParseInt,
    ParseFloat,
    Io,
    // An index, row or count the record cannot hold; the detail says which.
    OutOfRange,
    // A line beyond the reader's bound on line length.
    LineTooLong,
  };

  // `detail` is the token, the failure's text or the operating system's
  // text; UnexpectedEof, LineFormat and LineTooLong carry only their line.
  static QplibParseError of(Kind kind, std::string detail) { return QplibParseError(kind, std::move(detail)); }
  static QplibParseError at_line(Kind kind, std::uint64_t line);

  // UnexpectedEof, LineFormat and LineTooLong keep their own line; any other error takes
  // this one, replacing a line it had.
  QplibParseError with_line(std::uint64_t line) &&;

  Kind kind() const noexcept { return kind_; }
  std::optional<std::uint64_t> line() const noexcept { return line_; }
  // "Invalid problem type: QC (at line 2)", "Unexpected end of file at line 9".
  std::string text() const;

 private:
  QplibParseError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::optional<std::uint64_t> line_;
};

// A step's value, or the error that ends the reading.
template <class T>
using Parsed = std::variant<T, QplibParseError>;

}  // namespace vossel::qplib

// Propagates the error of a Parsed-returning expression, else yields its
// value.
#define QPLIB_TRY(expr)                                                                   \
  ({                                                                                      \
    auto qplib_try_result_ = (expr);                                                      \
    if (qplib_try_result_.index() != 0) return std::get<1>(std::move(qplib_try_result_)); \
    std::get<0>(std::move(qplib_try_result_));                                            \
  })
