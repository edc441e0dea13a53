#pragma once
// The errors of the dataset loaders. A DatasetError shows the text of the
// error it wraps and nothing else; the kind says where it came from.
#include <cstdint>
#include <string>
#include <utility>

namespace vossel {

struct DatasetError {
  // InvalidName: an instance name that is not a plain file name.
  enum class Kind : std::uint8_t { Json, Io, Download, MpsParse, QplibParse, InvalidName };

  Kind kind;
  std::string text;

  static DatasetError of(Kind kind, std::string text) { return {kind, std::move(text)}; }
};

}  // namespace vossel
