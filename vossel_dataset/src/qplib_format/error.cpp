/*
 * Builds the QPLIB reader's error values and their messages. An error is made with a kind and a
 * detail, or with a kind and a line, and `with_line` later attaches the line where the reader
 * stopped. `text` renders the three line-only kinds as fixed sentences with the line number, and
 * every other kind as its detail with the line appended when one is known.
 */
#include "vossel_dataset/src/qplib_format/error.hpp"

#include "vossel_dataset/src/qplib_format/parser.hpp"

namespace vossel::qplib {

// The detail stays empty, so this suits the kinds whose message is only their line.
QplibParseError QplibParseError::at_line(Kind kind, std::uint64_t line) {
  QplibParseError error(kind, "");
  error.line_ = line;
  return error;
}

QplibParseError QplibParseError::with_line(std::uint64_t line) && {
  // These three kinds already hold the line they were made at, so a later call cannot move them to
  // another line.
  if (kind_ != Kind::UnexpectedEof && kind_ != Kind::LineFormat && kind_ != Kind::LineTooLong) line_ = line;
  return std::move(*this);
}

std::string QplibParseError::text() const {
  // With no line set, the number renders as an empty string in the messages below.
  std::string line = line_ ? std::to_string(*line_) : "";
  switch (kind_) {
    case Kind::UnexpectedEof: return "Unexpected end of file at line " + line;
    case Kind::LineFormat: return "Line " + line + " did not match expected formatting";
    // The limit comes from kMaxLineBytes in the reader's header, which is why parser.hpp is
    // included.
    case Kind::LineTooLong:
      return "Line " + line + " is longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes";
    default: break;
  }
  std::string out;
  switch (kind_) {
    case Kind::InvalidProblemType: out = "Invalid problem type: " + detail_; break;
    case Kind::InvalidObjSense: out = "Invalid OBJSENSE: " + detail_; break;
    case Kind::InvalidVarType: out = "Invalid variable type: " + detail_; break;
    default: out = detail_; break;
  }
  if (line_) out += " (at line " + line + ")";
  return out;
}

}  // namespace vossel::qplib
