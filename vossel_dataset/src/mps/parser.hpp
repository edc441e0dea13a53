#pragma once
// The MPS reader: a gzip-compressed file in free MPS form (fields split at
// runs of whitespace) read in one pass into the record `Mps`.
//
// The record keeps the file's names and the orders that the array form
// numbers by: rows in declaration order (then the rows RANGES adds),
// coefficients of a row in the order first given, and the three column
// classes as insertion-ordered sets with swap removal. Names are interned
// once: a row or column is an id into its name table, and the maps of the
// file are vectors by id. The reader does not interpret the model: it checks
// no column, and no row of RHS or BOUNDS, against the declared ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vossel_dataset/src/mps/error.hpp"
#include "vossel_dataset/src/mps/gzip_lines.hpp"
#include "vossel_dataset/src/mps/name_table.hpp"
#include "vossel_dataset/src/mps/ordered_id_set.hpp"

namespace vossel::mps {

enum class ObjSense : std::uint8_t { Min = 0, Max = 1 };

using RowId = std::uint32_t;
using ColumnId = std::uint32_t;

struct RowEntry {
  ColumnId column;
  double value;
};

// Bits of a row's kind; a row declared twice may carry two.
enum RowKind : std::uint8_t { kDeclared = 1, kEq = 2, kGte = 4, kLte = 8 };

struct Mps {
  std::string name;
  // The first N row; empty when there is none.
  std::string objective_row;
  ObjSense sense = ObjSense::Min;

  // Every row name met: declared in ROWS, added by RANGES, or only named by
  // an RHS entry. The vectors below are indexed by RowId.
  NameTable row_names;
  std::vector<std::uint8_t> row_kind;
  std::vector<std::optional<double>> rhs;
  std::vector<std::vector<RowEntry>> row_entries;
  // The declared rows in order: the rows of ROWS (objective and free rows
  // included; a repeated one keeps its place), then the copies of RANGES.
  std::vector<RowId> rows;

  // Every column met in COLUMNS or BOUNDS; the vectors are indexed by ColumnId.
  NameTable column_names;
  std::vector<std::optional<double>> objective;
  std::vector<std::optional<double>> lower_bounds;
  std::vector<std::optional<double>> upper_bounds;
  OrderedIdSet integer_columns;
  OrderedIdSet binary_columns;
  OrderedIdSet real_columns;

  bool row_is(RowId row, RowKind kind) const noexcept { return (row_kind[row] & kind) != 0; }
};

using MpsResult = std::variant<Mps, MpsParseError>;

// Reads a gzip-compressed MPS text from `source` to its end or its ENDATA;
// `hook` may stop the read by throwing (see ReadPoll).
MpsResult read_mps(ByteSource& source, ReadHook hook = nullptr);
// Opens and reads the file at `path`; a file that cannot be opened is the
// Io error with the system's text. The file is closed on every path.
MpsResult read_mps_file(const std::string& path, ReadHook hook = nullptr);

}  // namespace vossel::mps
