/*
 * Reads an MPS text line by line into an Mps. read_mps takes each line from GzipLines and hands it
 * to State::apply. There, a line not starting with a blank is a header (NAME, OBJSENSE or a
 * section name) that moves the cursor, and data lines go to the reader of the open section. Rows
 * and columns get dense ids on first sight, and row_id and column_id grow the per-id vectors with
 * them. The first error ends reading and is returned. Otherwise, at the end of the text or of
 * ENDATA, finish() settles which integer columns are binary.
 */
#include "vossel_dataset/src/mps/parser.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "vossel_dataset/src/number.hpp"

namespace vossel::mps {
namespace {

using Outcome = std::optional<MpsParseError>;

// The section data lines belong to; Start until the first section header, where a data line is an
// error.
enum class Cursor : std::uint8_t { Start, Rows, Columns, Rhs, Ranges, Bounds, Endata };

// No objective row read yet, or no column on the previous coefficient line.
constexpr std::uint32_t kNone = UINT32_MAX;

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The first kMax fields of a data line and the count of all of them.
struct Fields {
  // Fields past the sixth are counted but not kept, so count checks still refuse a longer line:
  // seven fields give count 7.
  static constexpr std::size_t kMax = 6;
  std::string_view at[kMax];
  std::size_t count = 0;
};

// Fields are runs of non-blanks split by any whitespace; the views point into `line` and live only
// as long as it.
void split(std::string_view line, Fields& out) noexcept {
  out.count = 0;
  std::size_t i = 0;
  std::size_t n = line.size();
  for (;;) {
    while (i < n && is_space(line[i])) ++i;
    if (i == n) return;
    std::size_t start = i;
    while (i < n && !is_space(line[i])) ++i;
    if (out.count < Fields::kMax) out.at[out.count] = line.substr(start, i - start);
    ++out.count;
  }
}

// Exact upper-case words only; "min" is refused.
std::optional<ObjSense> obj_sense(std::string_view text) noexcept {
  if (text == "MIN") return ObjSense::Min;
  if (text == "MAX") return ObjSense::Max;
  return std::nullopt;
}

std::optional<Cursor> cursor_of(std::string_view word) noexcept {
  if (word == "ROWS") return Cursor::Rows;
  if (word == "COLUMNS") return Cursor::Columns;
  if (word == "RHS") return Cursor::Rhs;
  if (word == "RANGES") return Cursor::Ranges;
  if (word == "BOUNDS") return Cursor::Bounds;
  if (word == "ENDATA") return Cursor::Endata;
  return std::nullopt;
}

// Builds the Mps as lines arrive: every line must go through apply in order, and finish() is
// called once at the end, moving the result out.
class State {
 public:
  explicit State(ReadHook hook) noexcept : poll_(hook) {}

  // Applies one line; `stop` is set when the line ends the reading.
  Outcome apply(std::string_view line, bool& stop);
  Mps finish() &&;

 private:
  Outcome read_header(std::string_view line);
  Outcome read_row_field(const Fields& f, std::string_view line);
  Outcome read_column_field(const Fields& f, std::string_view line);
  Outcome read_rhs_field(const Fields& f, std::string_view line);
  Outcome read_range_field(const Fields& f, std::string_view line);
  Outcome read_bound_field(const Fields& f, std::string_view line);

  // A new row id also gets a slot in row_kind, rhs and row_entries, so later code indexes them by
  // id without checks. RHS uses it too, so an RHS naming an unknown row creates a row that is not
  // declared and not in mps_.rows.
  RowId row_id(std::string_view name);
  ColumnId column_id(std::string_view name);
  ColumnId coefficient_column(std::string_view name);
  void declare_row(RowId row);
  bool is_declared(std::string_view name) const noexcept {
    RowId row = mps_.row_names.find(name);
    return row != NameTable::kAbsent && mps_.row_is(row, kDeclared);
  }
  void add_entry(RowId row, ColumnId column, double value);
  std::unordered_map<ColumnId, std::uint32_t>& entry_index(RowId row);
  void set_upper(ColumnId column, double value) {
    if (!mps_.upper_bounds[column]) upper_order_.push_back(column);
    mps_.upper_bounds[column] = value;
  }

  Mps mps_;
  // RANGES makes text of its own (copy names, copied rows) that can far
  // outgrow the lines that ask for it, so that work is counted too.
  ReadPoll poll_;
  // For a ranged row's name, the underscores of its last copy: every
  // shorter run is a declared row and rows are never removed, so the
  // search for a free name resumes there instead of starting again.
  std::unordered_map<std::string, std::size_t> copy_underscores_;
  bool integer_marker_ = false;
  bool objsense_pending_ = false;
  Cursor cursor_ = Cursor::Start;
  RowId objective_id_ = kNone;
  // Upper bounds in the order first set: finish() visits them so.
  std::vector<ColumnId> upper_order_;

  // Repeated (row, column) pairs replace the earlier value in place. While
  // every column's coefficient lines are contiguous, a repeat can only be
  // the row's last entry. Once a column comes back after another one
  // (`revisits_`), rows are searched through an index of their entries,
  // built for a row the first time it is needed and kept up to date after.
  ColumnId current_column_ = kNone;
  std::vector<std::uint8_t> column_listed_;
  bool revisits_ = false;
  std::unordered_map<RowId, std::unordered_map<ColumnId, std::uint32_t>> entry_index_;
};

RowId State::row_id(std::string_view name) {
  RowId id = mps_.row_names.intern(name);
  if (id >= mps_.row_kind.size()) {
    mps_.row_kind.resize(id + 1, 0);
    mps_.rhs.resize(id + 1);
    mps_.row_entries.resize(id + 1);
  }
  return id;
}

ColumnId State::column_id(std::string_view name) {
  ColumnId id = mps_.column_names.intern(name);
  if (id >= mps_.objective.size()) {
    mps_.objective.resize(id + 1);
    mps_.lower_bounds.resize(id + 1);
    mps_.upper_bounds.resize(id + 1);
    column_listed_.resize(id + 1, 0);
  }
  return id;
}

// A line for the same column as the previous one costs one name compare instead of a hash lookup.
// Meeting an already listed column again after another switches add_entry to its index mode for
// the rest of the file.
ColumnId State::coefficient_column(std::string_view name) {
  if (current_column_ != kNone && mps_.column_names.name(current_column_) == name) return current_column_;
  ColumnId id = column_id(name);
  if (column_listed_[id]) revisits_ = true;
  column_listed_[id] = 1;
  current_column_ = id;
  return id;
}

// Declaring a row again keeps its id and its one place in rows but drops the coefficients gathered
// for it and their index.
void State::declare_row(RowId row) {
  if (mps_.row_is(row, kDeclared)) {
    mps_.row_entries[row].clear();
    entry_index_.erase(row);
    return;
  }
  mps_.row_kind[row] |= kDeclared;
  mps_.rows.push_back(row);
}

// Built from the row's entries the first time it is asked for; afterwards add_entry keeps it in
// step with every entry pushed.
std::unordered_map<ColumnId, std::uint32_t>& State::entry_index(RowId row) {
  auto [it, fresh] = entry_index_.try_emplace(row);
  if (fresh) {
    const std::vector<RowEntry>& entries = mps_.row_entries[row];
    for (std::uint32_t i = 0; i < entries.size(); ++i) it->second.emplace(entries[i].column, i);
  }
  return it->second;
}

void State::add_entry(RowId row, ColumnId column, double value) {
  std::vector<RowEntry>& entries = mps_.row_entries[row];
  if (!revisits_) {
    // "x r1 1" then "x r1 2" leave one entry for x in r1, with value 2.
    if (!entries.empty() && entries.back().column == column) {
      entries.back().value = value;
    } else {
      entries.push_back({column, value});
    }
    return;
  }
  // The map is seeded with the position the entry would take, entries.size(), which is used only
  // when the column is new to the row.
  auto [it, fresh] = entry_index(row).try_emplace(column, static_cast<std::uint32_t>(entries.size()));
  if (fresh) {
    entries.push_back({column, value});
  } else {
    entries[it->second].value = value;
  }
}

Outcome State::apply(std::string_view line, bool& stop) {
  // Blank and "*" comment lines are skipped anywhere, even before NAME.
  if (trim(line).empty() || line.front() == '*') return {};
  // A line starting with any other character, a tab included, is a header.
  if (line.front() != ' ') return read_header(line);
  Fields f;
  split(line, f);
  // After a bare OBJSENSE header the next data line's first field is the sense, whatever section
  // is open.
  if (objsense_pending_) {
    std::optional<ObjSense> sense = obj_sense(f.at[0]);
    if (!sense) return MpsParseError::invalid_obj_sense(f.at[0]);
    mps_.sense = *sense;
    objsense_pending_ = false;
    return {};
  }
  switch (cursor_) {
    case Cursor::Start:
      return MpsParseError::invalid_header_line(line);
    case Cursor::Rows:
      return read_row_field(f, line);
    case Cursor::Columns:
      return read_column_field(f, line);
    case Cursor::Rhs:
      return read_rhs_field(f, line);
    case Cursor::Ranges:
      return read_range_field(f, line);
    case Cursor::Bounds:
      return read_bound_field(f, line);
    // Reading stops at the first data line after ENDATA; header lines after it are still applied,
    // and without such a line reading runs to the end of the text.
    case Cursor::Endata:
      stop = true;
      return {};
  }
  return {};
}

Outcome State::read_header(std::string_view line) {
  if (line.starts_with("NAME")) {
    mps_.name = trim(line.substr(4));
    return {};
  }
  if (line.starts_with("OBJSENSE")) {
    std::string_view rest = trim(line.substr(8));
    // The sense on the header line itself, or on the next data line.
    if (rest.empty()) {
      objsense_pending_ = true;
      return {};
    }
    std::optional<ObjSense> sense = obj_sense(rest);
    if (!sense) return MpsParseError::invalid_obj_sense(rest);
    mps_.sense = *sense;
    return {};
  }
  std::string_view word = trim(line);
  std::optional<Cursor> cursor = cursor_of(word);
  // Any other header word, a lower-case section name included, is refused.
  if (!cursor) return MpsParseError::invalid_header_line(word);
  cursor_ = *cursor;
  return {};
}

Outcome State::read_row_field(const Fields& f, std::string_view line) {
  if (f.count != 2) return MpsParseError::invalid_field_count("ROWS", trim(line));
  std::string_view type = f.at[0];
  RowId row = row_id(f.at[1]);
  declare_row(row);
  if (type == "N") {
    // Only the first N row is the objective. Later N rows are declared with no kind bits and stay
    // in rows as free rows.
    if (mps_.objective_row.empty()) {
      mps_.objective_row = f.at[1];
      objective_id_ = row;
    }
  } else if (type == "E") {
    mps_.row_kind[row] |= kEq;
  } else if (type == "G") {
    mps_.row_kind[row] |= kGte;
  } else if (type == "L") {
    mps_.row_kind[row] |= kLte;
  } else {
    return MpsParseError::invalid_row_type(type);
  }
  return {};
}

Outcome State::read_column_field(const Fields& f, std::string_view line) {
  // A marker line switches the class of the columns that follow; its first field, the marker's
  // name, is not used.
  if (f.count >= 2 && f.at[1] == "'MARKER'") {
    if (f.count < 3) return MpsParseError::invalid_field_count("COLUMNS", trim(line));
    if (f.at[2] == "'INTORG'") {
      integer_marker_ = true;
    } else if (f.at[2] == "'INTEND'") {
      integer_marker_ = false;
    } else {
      return MpsParseError::invalid_marker(f.at[2]);
    }
    return {};
  }
  // A column name with one or two row and value pairs.
  if (f.count != 3 && f.count != 5) return MpsParseError::invalid_field_count("COLUMNS", trim(line));
  ColumnId column = coefficient_column(f.at[0]);
  (integer_marker_ ? mps_.integer_columns : mps_.real_columns).insert(column);
  for (std::size_t k = 1; k < f.count; k += 2) {
    // The value is parsed before the row is looked up, so "x nosuch abc" reports the float error.
    std::optional<double> value = parse_number(f.at[k + 1]);
    if (!value) return MpsParseError::parse_float();
    RowId row = mps_.row_names.find(f.at[k]);
    // Objective coefficients go to mps_.objective, not to the row's entries; a repeat overwrites.
    if (row != NameTable::kAbsent && row == objective_id_) {
      mps_.objective[column] = *value;
    } else if (row == NameTable::kAbsent || !mps_.row_is(row, kDeclared)) {
      return MpsParseError::unknown_row_name(f.at[k]);
    } else {
      add_entry(row, column, *value);
    }
  }
  return {};
}

Outcome State::read_rhs_field(const Fields& f, std::string_view line) {
  // The vector name in the first field is ignored, so every RHS vector writes the same rhs; the
  // last value for a row wins.
  if (f.count != 3 && f.count != 5) return MpsParseError::invalid_field_count("RHS", trim(line));
  for (std::size_t k = 1; k < f.count; k += 2) {
    std::optional<double> value = parse_number(f.at[k + 1]);
    if (!value) return MpsParseError::parse_float();
    mps_.rhs[row_id(f.at[k])] = *value;
  }
  return {};
}

// A ranged row becomes two one-sided rows: the row keeps one side and a
// copy with the same coefficients, named after it with "_" appended until
// the name is free, takes the other.
Outcome State::read_range_field(const Fields& f, std::string_view line) {
  if (f.count != 3 && f.count != 5) return MpsParseError::invalid_field_count("RANGES", trim(line));
  for (std::size_t k = 1; k < f.count; k += 2) {
    std::optional<double> parsed = parse_number(f.at[k + 1]);
    if (!parsed) return MpsParseError::parse_float();
    double range = *parsed;
    if (range == 0.0) return MpsParseError::zero_range();
    // Row "c" ranged first tries "c_". If "c_" is declared it goes on to "c__" and stores 2, so a
    // second range on "c" starts at "c___".
    std::size_t& underscores = copy_underscores_[std::string(f.at[k])];
    std::string copy_name = std::string(f.at[k]) + std::string(underscores + 1, '_');
    while (is_declared(copy_name)) {
      copy_name += '_';
      poll_.add(copy_name.size());
    }
    underscores = copy_name.size() - f.at[k].size();
    if (!is_declared(f.at[k])) return MpsParseError::unknown_row_name(f.at[k]);
    RowId row = mps_.row_names.find(f.at[k]);
    poll_.add(copy_name.size() + mps_.row_entries[row].size() * sizeof(mps_.row_entries[row][0]));
    RowId copy = row_id(copy_name);
    declare_row(copy);
    // The copy takes the coefficients held at this moment; coefficient lines read after it reach
    // only the original row.
    mps_.row_entries[copy] = mps_.row_entries[row];
    double rhs = mps_.rhs[row].value_or(0.0);
    std::uint8_t& kind = mps_.row_kind[row];
    std::uint8_t& copy_kind = mps_.row_kind[copy];
    // An E row with rhs 5 and range 2 becomes row >= 5 and copy <= 7; with range -2, row <= 5 and
    // copy >= 3. G and L rows keep their kind and the copy bounds the other side by |range|; a
    // free row's copy gets no kind.
    if (kind & kEq) {
      kind &= static_cast<std::uint8_t>(~kEq);
      if (range > 0) {
        kind |= kGte;
        copy_kind |= kLte;
        mps_.rhs[copy] = rhs + range;
      } else {
        kind |= kLte;
        copy_kind |= kGte;
        mps_.rhs[copy] = rhs - std::fabs(range);
      }
    } else if (kind & kGte) {
      copy_kind |= kLte;
      mps_.rhs[copy] = rhs + std::fabs(range);
    } else if (kind & kLte) {
      copy_kind |= kGte;
      mps_.rhs[copy] = rhs - std::fabs(range);
    }
  }
  return {};
}

Outcome State::read_bound_field(const Fields& f, std::string_view line) {
  std::string_view type = f.at[0];
  enum class Bound { Lo, Up, Fx, Mi, Fr, Pl, Bv, Ui, Li };
  Bound bound;
  if (type == "LO") {
    bound = Bound::Lo;
  } else if (type == "UP") {
    bound = Bound::Up;
  } else if (type == "FX") {
    bound = Bound::Fx;
  } else if (type == "MI") {
    bound = Bound::Mi;
  } else if (type == "FR") {
    bound = Bound::Fr;
  } else if (type == "PL") {
    bound = Bound::Pl;
  } else if (type == "BV") {
    bound = Bound::Bv;
  } else if (type == "UI") {
    bound = Bound::Ui;
  } else if (type == "LI") {
    bound = Bound::Li;
  } else {
    return MpsParseError::invalid_bound_type(type);
  }
  // Type, vector name and column, and the value for the types that take one.
  bool takes_value = bound == Bound::Lo || bound == Bound::Up || bound == Bound::Fx || bound == Bound::Ui ||
                     bound == Bound::Li;
  // Extra fields are allowed here, unlike in ROWS, COLUMNS, RHS and RANGES.
  if (f.count < (takes_value ? 4u : 3u)) return MpsParseError::invalid_field_count("BOUNDS", trim(line));
  // PL is checked and then ignored: it records nothing, not even an id for the column.
  if (bound == Bound::Pl) return {};
  // A column named only in BOUNDS gets an id here but joins a class only through BV, UI or LI.
  ColumnId column = column_id(f.at[2]);
  double value = 0.0;
  if (takes_value) {
    std::optional<double> parsed = parse_number(f.at[3]);
    if (!parsed) return MpsParseError::parse_float();
    value = *parsed;
  }
  switch (bound) {
    case Bound::Lo:
      mps_.lower_bounds[column] = value;
      break;
    case Bound::Up:
      set_upper(column, value);
      break;
    case Bound::Fx:
      mps_.lower_bounds[column] = value;
      set_upper(column, value);
      break;
    case Bound::Mi:
    case Bound::Fr:
      // MI and FR set only the lower bound; an upper bound set before stays.
      mps_.lower_bounds[column] = -HUGE_VAL;
      break;
    case Bound::Bv:
      // Swap removal moves the class's last column into the freed position, which changes that
      // column's variable index.
      mps_.integer_columns.swap_remove(column);
      mps_.real_columns.swap_remove(column);
      mps_.binary_columns.insert(column);
      break;
    case Bound::Ui:
      mps_.integer_columns.insert(column);
      mps_.real_columns.swap_remove(column);
      set_upper(column, value);
      break;
    case Bound::Li:
      mps_.integer_columns.insert(column);
      mps_.real_columns.swap_remove(column);
      mps_.lower_bounds[column] = value;
      break;
    case Bound::Pl:
      break;
  }
  return {};
}

Mps State::finish() && {
  // An integer column bounded by [0, 1] (an absent lower bound is 0) is
  // binary.
  for (ColumnId column : upper_order_) {
    const std::optional<double>& lower = mps_.lower_bounds[column];
    // "UI x 1" with no LO, or LO 0 and UP 1 on an integer column, make x binary; LO 1 with UP 1
    // does not.
    if (*mps_.upper_bounds[column] == 1.0 && mps_.integer_columns.contains(column) && (!lower || *lower == 0.0)) {
      mps_.integer_columns.swap_remove(column);
      mps_.binary_columns.insert(column);
    }
  }
  // A binary column has no bounds of its own, so one fixed at a value (FX,
  // or equal lower and upper bounds) would lose that fixing: it stays an
  // integer column, which keeps them.
  std::vector<ColumnId> fixed;
  for (ColumnId column : mps_.binary_columns.items()) {
    const std::optional<double>& lower = mps_.lower_bounds[column];
    const std::optional<double>& upper = mps_.upper_bounds[column];
    if (lower && upper && *lower == *upper) fixed.push_back(column);
  }
  for (ColumnId column : fixed) {
    mps_.binary_columns.swap_remove(column);
    mps_.integer_columns.insert(column);
  }
  return std::move(mps_);
}

}  // namespace

MpsResult read_mps(ByteSource& source, ReadHook hook) {
  GzipLines lines(source, hook);
  State state(hook);
  std::string_view line;
  for (;;) {
    GzipLines::Status status = lines.next(line);
    if (status == GzipLines::Status::End) break;
    // The first failure of the decoder or of the line rules is returned; no partial Mps is.
    if (status == GzipLines::Status::Error) return lines.error();
    bool stop = false;
    if (Outcome error = state.apply(line, stop)) return std::move(*error);
    if (stop) break;
  }
  return std::move(state).finish();
}

MpsResult read_mps_file(const std::string& path, ReadHook hook) {
  // The system call would read the name only up to the NUL.
  if (path.find('\0') != std::string::npos) return MpsParseError::io("embedded null byte");
  // The descriptor is not inherited by child processes; FileSource owns it from here and closes it
  // when read_mps returns, error or not.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The text is the system's message for errno, such as a missing file or a denied permission.
  if (fd < 0) return MpsParseError::io(std::strerror(errno));
  FileSource source(fd);
  return read_mps(source, hook);
}

}  // namespace vossel::mps
