#include "vossel_dataset/src/qplib_format/parser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "vossel_dataset/src/number.hpp"

namespace vossel::qplib {

namespace {

using Kind = QplibParseError::Kind;
using vossel::IntFailure;

// --- characters ---

// The next code point of UTF-8 text at `k`, advancing `k` past it. Lines
// are checked before they are read; a sequence cut short by the end of the
// text still never reads past it.
char32_t next_code_point(std::string_view s, std::size_t& k) noexcept {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  unsigned char b = byte(k);
  std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (b < 0x80 || s.size() - k < length) {
    ++k;
    return b;
  }
  char32_t cp = b & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(k + i) & 0x3F);
  k += length;
  return cp;
}

// The Unicode White_Space set: trimming, tokens and comments follow it.
bool is_white(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Where the text's first non-whitespace character starts; its size when
// there is none.
std::size_t skip_white(std::string_view s, std::size_t k = 0) noexcept {
  while (k < s.size()) {
    std::size_t at = k;
    if (!is_white(next_code_point(s, k))) return at;
  }
  return s.size();
}

// The separators of data-line fields: one ASCII whitespace character each
// (tab, line feed, form feed, carriage return, space; not vertical tab).
bool is_field_separator(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool valid_utf8(std::string_view s) noexcept {
  std::size_t k = 0;
  const std::size_t n = s.size();
  while (k < n) {
    auto b = static_cast<unsigned char>(s[k]);
    if (b < 0x80) {
      ++k;
      continue;
    }
    std::size_t length;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    if (n - k < length) return false;
    char32_t cp = b & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto c = static_cast<unsigned char>(s[k + i]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    k += length;
  }
  return true;
}

bool is_blank(std::string_view s) noexcept { return skip_white(s) == s.size(); }

// The text up to the first whitespace after its leading whitespace.
std::string_view first_token(std::string_view s) noexcept {
  std::size_t start = skip_white(s);
  std::size_t k = start;
  while (k < s.size()) {
    std::size_t at = k;
    if (is_white(next_code_point(s, k))) return s.substr(start, at - start);
  }
  return s.substr(start);
}

// --- error texts that name an index or count ---

QplibParseError out_of_range(const char* what, std::uint64_t value, std::uint64_t limit) {
  return QplibParseError::of(Kind::OutOfRange, std::string(what) + " " + std::to_string(value) +
                                                   " is out of range 1 to " + std::to_string(limit));
}

QplibParseError index_zero() {
  return QplibParseError::of(Kind::OutOfRange, "Index 0 is out of range: indices start at 1");
}

// A count of variables or constraints with the line that declared it, so
// that a list of that length that cannot be allocated names it.
struct Count {
  std::uint64_t value = 0;
  std::uint64_t line = 0;
  const char* noun = "";  // "variables", "constraints"
};

template <class T>
Parsed<std::vector<T>> list_of(const Count& count, const T& value) {
  try {
    return std::vector<T>(count.value, value);
  } catch (const std::bad_alloc&) {
    return QplibParseError::of(Kind::OutOfRange, "Not enough memory for " + std::to_string(count.value) + " " +
                                                     count.noun)
        .with_line(count.line)
        ;
  }
}

// Sorts by key and keeps the last entry written for each key.
template <class Key, class Value>
void settle(EntryMap<Key, Value>& map) {
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::adjacent_find(map.begin(), map.end(), [](const auto& a, const auto& b) { return !(a.first < b.first); }) ==
      map.end())
    return;
  std::stable_sort(map.begin(), map.end(), by_key);
  std::size_t out = 0;
  for (std::size_t k = 0; k < map.size(); ++k) {
    if (out > 0 && map[out - 1].first == map[k].first) {
      map[out - 1].second = std::move(map[k].second);
    } else {
      if (out != k) map[out] = std::move(map[k]);
      ++out;
    }
  }
  map.resize(out);
}

const char* int_text(IntFailure failure) noexcept {
  switch (failure) {
    case IntFailure::Empty: return "cannot parse integer from empty string";
    case IntFailure::InvalidDigit: return "invalid digit found in string";
    case IntFailure::TooLarge: return "number too large to fit in target type";
    case IntFailure::TooSmall: return "number too small to fit in target type";
  }
  return "";
}

std::optional<VarType> var_type_from_token(std::string_view token) noexcept {
  if (token == "0") return VarType::Continuous;
  if (token == "1") return VarType::Integer;
  if (token == "2") return VarType::Binary;
  return std::nullopt;
}

// The pieces of a data line: at most five (four fields and the rest).
struct Pieces {
  std::array<std::string_view, 5> at;
  std::size_t size = 0;
};

// The reader's position: the line last taken and how many lines were taken,
// blank and comment lines included, so `count` is the 1-based number of the
// content line just read.
class FileCursor {
 public:
  explicit FileCursor(LineSource& source) : source_(source) {}

  std::uint64_t count() const noexcept { return count_; }

  Parsed<std::string_view> expect_next() {
    while (source_.next(line_)) {
      ++count_;
      if (!is_blank(line_) && !is_comment(line_)) return std::string_view(line_);
    }
    if (source_.too_long()) return QplibParseError::at_line(Kind::LineTooLong, count_ + 1);
    return QplibParseError::at_line(Kind::UnexpectedEof, count_);
  }

  // The first token of the next content line; the rest of it is ignored.
  Parsed<std::string_view> next_token() {
    std::string_view line = QPLIB_TRY(expect_next());
    std::string_view token = first_token(line);
    if (token.empty()) return QplibParseError::at_line(Kind::LineFormat, count_);
    return token;
  }

  template <class T>
  Parsed<T> next_parse() {
    std::string_view token = QPLIB_TRY(next_token());
    return parse<T>(token);
  }

  Parsed<Count> next_count(const char* noun) {
    std::uint64_t value = QPLIB_TRY(next_parse<std::uint64_t>());
    if (value > kMaxCount)
      return fail(QplibParseError::of(Kind::OutOfRange, std::string("Number of ") + noun + " " +
                                                            std::to_string(value) + " is beyond the limit of " +
                                                            std::to_string(kMaxCount)));
    return Count{value, count_, noun};
  }

  Parsed<ProblemType> next_problem_type() {
    std::string_view token = QPLIB_TRY(next_token());
    if (auto type = ProblemType::from_token(token)) return *type;
    return fail(QplibParseError::of(Kind::InvalidProblemType, std::string(token)));
  }

  Parsed<ObjSense> next_sense() {
    std::string_view token = QPLIB_TRY(next_token());
    // Full Unicode lower-casing maps no non-ASCII character onto the ASCII
    // letters of these two words, so lowering ASCII letters decides alike.
    std::string lowered(token);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "minimize") return ObjSense::Min;
    if (lowered == "maximize") return ObjSense::Max;
    return fail(QplibParseError::of(Kind::InvalidObjSense, std::string(token)));
  }

  // The next content line cut into at most `pieces` pieces at single ASCII
  // whitespace characters, the last keeping the rest uncut, ending before
  // the first piece that is a comment.
  Parsed<Pieces> next_split_n(std::size_t pieces) {
    std::string_view rest = QPLIB_TRY(expect_next());
    Pieces out;
    while (out.size < pieces) {
      std::string_view piece = rest;
      bool last = true;
      if (out.size + 1 < pieces) {
        std::size_t k = 0;
        while (k < rest.size() && !is_field_separator(rest[k])) ++k;
        if (k < rest.size()) {
          piece = rest.substr(0, k);
          rest.remove_prefix(k + 1);
          last = false;
        }
      }
      if (is_comment(piece)) break;
      out.at[out.size++] = piece;
      if (last) break;
    }
    return out;
  }

  // The first `fields` pieces of the next data line.
  Parsed<Pieces> next_fields(std::size_t fields) {
    Pieces pieces = QPLIB_TRY(next_split_n(fields + 1));
    if (pieces.size < fields) return QplibParseError::at_line(Kind::LineFormat, count_);
    return pieces;
  }

  template <class T>
  Parsed<T> parse(std::string_view text) {
    T value{};
    if constexpr (std::is_same_v<T, double>) {
      std::optional<double> number = parse_number(text);
      if (!number)
        return fail(QplibParseError::of(
            Kind::ParseFloat, text.empty() ? "cannot parse float from empty string" : "invalid float literal"));
      value = *number;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      if (auto failure = parse_u64(text, value)) return fail(QplibParseError::of(Kind::ParseInt, int_text(*failure)));
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      if (auto failure = parse_i32(text, value)) return fail(QplibParseError::of(Kind::ParseInt, int_text(*failure)));
    } else {
      static_assert(std::is_same_v<T, VarType>);
      std::optional<VarType> type = var_type_from_token(text);
      if (!type) return fail(QplibParseError::of(Kind::InvalidVarType, std::string(text)));
      value = *type;
    }
    return value;
  }

  // A 1-based index of at most `limit` (what: "Index" or "Row"), made
  // 0-based; without a limit only 0 is refused, having no 0-based key.
  Parsed<std::uint64_t> index(std::string_view text, const char* what,
                              std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    std::uint64_t value = QPLIB_TRY(parse<std::uint64_t>(text));
    if (limit == std::numeric_limits<std::uint64_t>::max()) {
      if (value == 0) return fail(index_zero());
    } else if (value == 0 || value > limit) {
      return fail(out_of_range(what, value, limit));
    }
    return value - 1;
  }

  // consume_map: an unsigned count, then one data line per entry.
  Parsed<QuadraticMap> consume_quadratic_map(std::uint64_t num_vars) {
    return consume_map<QuadraticMap>(3, [&](const Pieces& p) -> Parsed<QuadraticMap::value_type> {
      std::uint64_t i = QPLIB_TRY(index(p.at[0], "Index", num_vars));
      std::uint64_t j = QPLIB_TRY(index(p.at[1], "Index", num_vars));
      return QuadraticMap::value_type{{i, j}, QPLIB_TRY(parse<double>(p.at[2]))};
    });
  }
  // Without a limit for the starting points, which are handed on as written.
  Parsed<LinearMap> consume_linear_map(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    return consume_map<LinearMap>(2, [&](const Pieces& p) -> Parsed<LinearMap::value_type> {
      std::uint64_t i = QPLIB_TRY(index(p.at[0], "Index", limit));
      return LinearMap::value_type{i, QPLIB_TRY(parse<double>(p.at[1]))};
    });
  }
  Parsed<NamesMap> consume_names_map() {
    return consume_map<NamesMap>(2, [&](const Pieces& p) -> Parsed<NamesMap::value_type> {
      std::uint64_t i = QPLIB_TRY(index(p.at[0], "Index"));
      return NamesMap::value_type{i, std::string(p.at[1])};
    });
  }

  // collect_list: a default, a list of `length` copies of it, then a signed
  // count of (index, value) lines patching it.
  template <class T>
  Parsed<std::vector<T>> collect_list(const Count& length) {
    T fallback = QPLIB_TRY(next_parse<T>());
    std::vector<T> list = QPLIB_TRY(list_of(length, fallback));
    std::int32_t k = QPLIB_TRY(next_parse<std::int32_t>());
    for (std::int32_t line = 0; line < k; ++line) {
      Pieces p = QPLIB_TRY(next_fields(2));
      std::uint64_t at = QPLIB_TRY(index(p.at[0], "Index", length.value));
      list[at] = QPLIB_TRY(parse<T>(p.at[1]));
    }
    return list;
  }

  // consume_list_of_maps: a signed count, a list of one empty map per
  // constraint, then one line per entry naming its 1-based row.
  Parsed<std::vector<QuadraticMap>> consume_quadratic_rows(const Count& rows, std::uint64_t num_vars) {
    return consume_list_of_maps<QuadraticMap>(rows, 4, [&](const Pieces& p) -> Parsed<QuadraticMap::value_type> {
      std::uint64_t i = QPLIB_TRY(index(p.at[1], "Index", num_vars));
      std::uint64_t j = QPLIB_TRY(index(p.at[2], "Index", num_vars));
      return QuadraticMap::value_type{{i, j}, QPLIB_TRY(parse<double>(p.at[3]))};
    });
  }
  Parsed<std::vector<LinearMap>> consume_linear_rows(const Count& rows, std::uint64_t num_vars) {
    return consume_list_of_maps<LinearMap>(rows, 3, [&](const Pieces& p) -> Parsed<LinearMap::value_type> {
      std::uint64_t j = QPLIB_TRY(index(p.at[1], "Index", num_vars));
      return LinearMap::value_type{j, QPLIB_TRY(parse<double>(p.at[2]))};
    });
  }

 private:
  QplibParseError fail(QplibParseError error) const { return std::move(error).with_line(count_); }

  template <class Map, class Entry>
  Parsed<Map> consume_map(std::size_t fields, Entry entry) {
    std::uint64_t c = QPLIB_TRY(next_parse<std::uint64_t>());
    Map map;
    for (std::uint64_t line = 0; line < c; ++line) {
      Pieces p = QPLIB_TRY(next_fields(fields));
      map.push_back(QPLIB_TRY(entry(p)));
    }
    settle(map);
    return map;
  }

  // The entry reads the fields after the row.
  template <class Map, class Entry>
  Parsed<std::vector<Map>> consume_list_of_maps(const Count& rows, std::size_t fields, Entry entry) {
    std::int32_t k = QPLIB_TRY(next_parse<std::int32_t>());
    std::vector<Map> maps = QPLIB_TRY(list_of(rows, Map{}));
    for (std::int32_t line = 0; line < k; ++line) {
      Pieces p = QPLIB_TRY(next_fields(fields));
      std::uint64_t row = QPLIB_TRY(index(p.at[0], "Row", rows.value));
      maps[row].push_back(QPLIB_TRY(entry(p)));
    }
    for (Map& map : maps) settle(map);
    return maps;
  }

  LineSource& source_;
  std::string line_;
  std::uint64_t count_ = 0;
};

}  // namespace

// --- ProblemType ---

std::optional<ProblemType> ProblemType::from_token(std::string_view token) noexcept {
  // Bytes stand for characters here: a non-ASCII character matches no
  // letter, whichever of its bytes is looked at.
  if (token.size() < 3) return std::nullopt;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  constexpr std::string_view kObjective = "LDCQ", kVariables = "CBMIG", kConstraints = "NBLDCQ";
  std::size_t o = kObjective.find(upper(token[0]));
  std::size_t v = kVariables.find(upper(token[1]));
  std::size_t c = kConstraints.find(upper(token[2]));
  if (o == std::string_view::npos || v == std::string_view::npos || c == std::string_view::npos) return std::nullopt;
  return ProblemType{static_cast<Objective>(o), static_cast<Variables>(v), static_cast<Constraints>(c)};
}

// --- lines ---

bool is_comment(std::string_view text) noexcept {
  std::size_t k = skip_white(text);
  return k < text.size() && (text[k] == '!' || text[k] == '%' || text[k] == '#');
}

bool BufferedLines::fill() {
  if (done_) return false;
  std::ptrdiff_t got = read_(context_, buffer_, sizeof buffer_);
  if (got <= 0) {
    done_ = true;
    failed_ = got < 0;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(got);
  poll_.add(end_);
  return true;
}

bool BufferedLines::refuse_too_long() {
  too_long_ = done_ = true;
  begin_ = end_ = 0;
  return false;
}

bool BufferedLines::next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      // The last line may lack its line feed; a line cut short by a failed
      // read cannot be read.
      if (!any || failed_) return false;
      break;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    std::size_t taken = feed == nullptr ? end_ - begin_ : static_cast<std::size_t>(feed - start);
    line.append(start, taken);
    begin_ += feed == nullptr ? taken : taken + 1;
    // A "\r" may still come off the end.
    if (line.size() > kMaxLineBytes + 1) return refuse_too_long();
    if (feed == nullptr) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    break;
  }
  if (line.size() > kMaxLineBytes) return refuse_too_long();
  if (!valid_utf8(line)) {
    done_ = true;
    begin_ = end_ = 0;
    return false;
  }
  return true;
}

// --- the record ---

std::vector<VarType> integer_to_binary(std::vector<VarType> types, const std::vector<double>& lower,
                                       const std::vector<double>& upper) {
  std::size_t n = std::min({types.size(), lower.size(), upper.size()});
  for (std::size_t k = 0; k < n; ++k)
    if (types[k] == VarType::Integer && lower[k] == 0.0 && upper[k] == 1.0) types[k] = VarType::Binary;
  return types;
}

IndexedValues prune_constraints(const std::vector<double>& values, double infinity) {
  IndexedValues out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (std::fabs(values[k]) == infinity) continue;
    out.indices.push_back(k);
    out.values.push_back(values[k]);
  }
  return out;
}

void QplibFile::apply_infinity_threshold() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto replace = [this](std::vector<double>& values, double by) {
    for (double& v : values)
      if (std::fabs(v) >= infinity) v = by;
  };
  replace(lower_bounds, -kInf);
  replace(constraint_lower.values, -kInf);
  replace(upper_bounds, kInf);
  replace(constraint_upper.values, kInf);
}

Parsed<QplibFile> QplibFile::from_lines(LineSource& lines) {
  using Variables = ProblemType::Variables;
  FileCursor cursor(lines);
  QplibFile f;
  f.name = std::string(QPLIB_TRY(cursor.next_token()));
  f.problem_type = QPLIB_TRY(cursor.next_problem_type());
  const ProblemType type = f.problem_type;
  f.sense = QPLIB_TRY(cursor.next_sense());
  const Count n = QPLIB_TRY(cursor.next_count("variables"));
  f.num_vars = n.value;
  Count m{0, 0, "constraints"};
  if (type.has_constraint_sections()) m = QPLIB_TRY(cursor.next_count("constraints"));
  f.num_constrs = m.value;

  if (type.quadratic_objective()) f.objective_quadratic = QPLIB_TRY(cursor.consume_quadratic_map(n.value));
  f.objective_linear_default = QPLIB_TRY(cursor.next_parse<double>());
  f.objective_linear = QPLIB_TRY(cursor.consume_linear_map(n.value));
  f.objective_constant = QPLIB_TRY(cursor.next_parse<double>());

  if (type.quadratic_constraints()) f.constraint_quadratic = QPLIB_TRY(cursor.consume_quadratic_rows(m, n.value));
  if (type.has_constraint_sections()) f.constraint_linear = QPLIB_TRY(cursor.consume_linear_rows(m, n.value));

  f.infinity = QPLIB_TRY(cursor.next_parse<double>());
  if (type.has_constraint_sections()) {
    f.constraint_lower = prune_constraints(QPLIB_TRY(cursor.collect_list<double>(m)), f.infinity);
    f.constraint_upper = prune_constraints(QPLIB_TRY(cursor.collect_list<double>(m)), f.infinity);
  }

  if (type.variables == Variables::B) {
    f.lower_bounds = QPLIB_TRY(list_of(n, 0.0));
    f.upper_bounds = QPLIB_TRY(list_of(n, 1.0));
    f.var_types = QPLIB_TRY(list_of(n, VarType::Binary));
  } else {
    f.lower_bounds = QPLIB_TRY(cursor.collect_list<double>(n));
    f.upper_bounds = QPLIB_TRY(cursor.collect_list<double>(n));
    if (type.variables == Variables::C) {
      f.var_types = QPLIB_TRY(list_of(n, VarType::Continuous));
    } else {
      std::vector<VarType> types = type.variables == Variables::I ? QPLIB_TRY(list_of(n, VarType::Integer))
                                                                  : QPLIB_TRY(cursor.collect_list<VarType>(n));
      f.var_types = integer_to_binary(std::move(types), f.lower_bounds, f.upper_bounds);
    }
  }

  f.default_starting_x = QPLIB_TRY(cursor.next_parse<double>());
  f.starting_x = QPLIB_TRY(cursor.consume_linear_map());
  if (type.has_constraint_sections()) {
    f.default_starting_y = QPLIB_TRY(cursor.next_parse<double>());
    f.starting_y = QPLIB_TRY(cursor.consume_linear_map());
  }
  f.default_starting_z = QPLIB_TRY(cursor.next_parse<double>());
  f.starting_z = QPLIB_TRY(cursor.consume_linear_map());
  f.var_names = QPLIB_TRY(cursor.consume_names_map());
  f.constr_names = QPLIB_TRY(cursor.consume_names_map());
  return f;
}

Parsed<QplibFile> QplibFile::from_file(const std::string& path, ReadHook hook) {
  // The path goes to the system as a C string: a null byte inside would
  // silently cut it to another path.
  if (path.find('\0') != std::string::npos) return QplibParseError::of(Kind::Io, "embedded null byte");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QplibParseError::of(Kind::Io, std::generic_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return from_reader([fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      ssize_t got = ::read(fd, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  }, hook);
}

}  // namespace vossel::qplib
