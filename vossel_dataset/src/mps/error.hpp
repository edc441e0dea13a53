#pragma once
// The errors of the MPS reader. Each variant has one fixed text; `text` is
// that text with the offending part of the file inserted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vossel::mps {

enum class MpsErrorKind : std::uint8_t {
  UnknownRowName,
  InvalidRowType,
  InvalidBoundType,
  InvalidHeaderLine,
  InvalidMarker,
  InvalidObjSense,
  Io,
  ParseFloat,
  ZeroRange,
  // A data line with a field count its section does not allow.
  InvalidFieldCount,
  // The bytes are not a complete, intact gzip stream.
  Gzip,
  InvalidUtf8,
  // A line beyond the reader's bound on line length.
  LineTooLong,
};

struct MpsParseError {
  MpsErrorKind kind;
  std::string text;

  static MpsParseError unknown_row_name(std::string_view row) {
    return {MpsErrorKind::UnknownRowName, "Unknown row name: " + std::string(row)};
  }
  static MpsParseError invalid_row_type(std::string_view type) {
    return {MpsErrorKind::InvalidRowType, "Invalid row type: " + std::string(type)};
  }
  static MpsParseError invalid_bound_type(std::string_view type) {
    return {MpsErrorKind::InvalidBoundType, "Invalid bound type: " + std::string(type)};
  }
  static MpsParseError invalid_header_line(std::string_view line) {
    return {MpsErrorKind::InvalidHeaderLine, "Invalid header line: " + std::string(line)};
  }
  static MpsParseError invalid_marker(std::string_view marker) {
    return {MpsErrorKind::InvalidMarker, "Invalid marker in COLUMN section: " + std::string(marker)};
  }
  static MpsParseError invalid_obj_sense(std::string_view sense) {
    return {MpsErrorKind::InvalidObjSense, "Invalid OBJSENSE: " + std::string(sense)};
  }
  static MpsParseError io(std::string os_text) { return {MpsErrorKind::Io, std::move(os_text)}; }
  static MpsParseError parse_float() { return {MpsErrorKind::ParseFloat, "invalid float literal"}; }
  static MpsParseError zero_range() { return {MpsErrorKind::ZeroRange, "RANGES with 0.0 is not supported"}; }
  static MpsParseError invalid_field_count(std::string_view section, std::string_view line) {
    return {MpsErrorKind::InvalidFieldCount,
            "Invalid number of fields in " + std::string(section) + " line: " + std::string(line)};
  }
  static MpsParseError gzip(std::string detail) { return {MpsErrorKind::Gzip, std::move(detail)}; }
  static MpsParseError invalid_utf8(std::uint64_t line_number) {
    return {MpsErrorKind::InvalidUtf8, "invalid UTF-8 in line " + std::to_string(line_number)};
  }
  static MpsParseError line_too_long(std::uint64_t line_number, std::size_t limit) {
    return {MpsErrorKind::LineTooLong,
            "line " + std::to_string(line_number) + " is longer than the limit of " + std::to_string(limit) + " bytes"};
  }
};

}  // namespace vossel::mps
