#pragma once
// The QPLIB reader: a QPLIB file is a fixed sequence of sections, and which
// sections it has follows from the three letters of its problem type. The
// reader takes them strictly in order and never searches: each value comes
// from the next content line, so a file that leaves out a section its type
// requires is misread from there on. It checks the syntax of every value,
// and that every index it stores addresses an existing variable, list entry
// or constraint; it does not check that the numbers describe a consistent
// problem.
//
// Memory is claimed only for what the file writes: lists of n or m entries
// when their section starts (n and m are capped at kMaxCount), map entries
// one line at a time. A section's own count is never trusted for a
// reservation, so a count far beyond the file's length costs nothing before
// the file runs out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vossel_dataset/src/qplib_format/error.hpp"
#include "vossel_dataset/src/read_poll.hpp"

namespace vossel::qplib {

// The most variables and the most constraints a file may declare: far above
// the benchmark library's instances, and low enough that the lists of a
// file claiming it fit in memory. load_qplib's docstring names it.
inline constexpr std::uint64_t kMaxCount = 10'000'000;

// The problem type's three letters, each matched without regard to case;
// the enumerators are the letters, their values the letters' places.
struct ProblemType {
  enum class Objective : std::uint8_t { L = 0, D = 1, C = 2, Q = 3 };
  enum class Variables : std::uint8_t { C = 0, B = 1, M = 2, I = 3, G = 4 };
  enum class Constraints : std::uint8_t { N = 0, B = 1, L = 2, D = 3, C = 4, Q = 5 };

  Objective objective;
  Variables variables;
  Constraints constraints;

  // The first three characters of the token; what follows is not looked at.
  static std::optional<ProblemType> from_token(std::string_view token) noexcept;

  bool quadratic_objective() const noexcept { return objective != Objective::L; }
  // Constraint count, terms, sides and the multipliers' starting point.
  bool has_constraint_sections() const noexcept { return constraints >= Constraints::L; }
  bool quadratic_constraints() const noexcept { return constraints >= Constraints::D; }
};

enum class ObjSense : std::uint8_t { Min = 0, Max = 1 };

enum class VarType : std::uint8_t { Continuous = 0, Integer = 1, Binary = 2 };

// A section of (key, value) entries in increasing key order, one entry per
// key: an entry written again for a key replaces the earlier one.
template <class Key, class Value>
using EntryMap = std::vector<std::pair<Key, Value>>;
using Pair = std::pair<std::uint64_t, std::uint64_t>;
using QuadraticMap = EntryMap<Pair, double>;        // (i, j) -> value, 0-based
using LinearMap = EntryMap<std::uint64_t, double>;  // i -> value, 0-based
using NamesMap = EntryMap<std::uint64_t, std::string>;

// Constraint sides that are not the file's infinity: the constraints'
// 0-based indices, increasing, and their values.
struct IndexedValues {
  std::vector<std::uint64_t> indices;
  std::vector<double> values;
};

// The longest line read. Real QPLIB lines hold an index or two and a number,
// or one name, far below a kilobyte; without a bound, one line of a small
// hostile file would be held whole, in a string doubled for it and in the
// copies made of its tokens.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Where the reader's lines come from: the next line without its line feed
// (and a carriage return before it), or false once the input ends or a line
// cannot be read (an unreadable line or one that is not UTF-8 ends the input;
// a line beyond kMaxLineBytes ends it too, and says so in too_long()).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool next(std::string& line) = 0;
  virtual bool too_long() const { return false; }
};

// Blank lines, and lines whose first non-whitespace character is "!", "%"
// or "#", hold no values.
bool is_comment(std::string_view text) noexcept;

// An integer type becomes binary where its bounds are exactly 0 and 1; a
// variable fixed at 0 or at 1 stays integer and keeps its bounds.
std::vector<VarType> integer_to_binary(std::vector<VarType> types, const std::vector<double>& lower,
                                       const std::vector<double>& upper);

// The sides whose magnitude is not exactly `infinity`, NaN included.
IndexedValues prune_constraints(const std::vector<double>& values, double infinity);

struct QplibFile {
  std::string name;
  ProblemType problem_type{};
  ObjSense sense = ObjSense::Min;
  std::uint64_t num_vars = 0;
  std::uint64_t num_constrs = 0;  // 0 without constraint sections
  QuadraticMap objective_quadratic;
  double objective_linear_default = 0.0;
  LinearMap objective_linear;  // the coefficients that differ from the default
  double objective_constant = 0.0;
  std::vector<QuadraticMap> constraint_quadratic;  // m maps when quadratic, else none
  std::vector<LinearMap> constraint_linear;        // m maps with constraint sections, else none
  double infinity = 0.0;
  IndexedValues constraint_lower;
  IndexedValues constraint_upper;
  std::vector<double> lower_bounds;
  std::vector<double> upper_bounds;
  std::vector<VarType> var_types;
  double default_starting_x = 0.0;
  LinearMap starting_x;
  double default_starting_y = 0.0;
  LinearMap starting_y;
  double default_starting_z = 0.0;
  LinearMap starting_z;
  NamesMap var_names;
  NamesMap constr_names;

  // Reads the file at `path`, opened for reading only; a file that cannot
  // be opened is an Io error without a line.
  // `hook` may stop the read by throwing (see ReadPoll).
  static Parsed<QplibFile> from_file(const std::string& path, ReadHook hook = nullptr);
  // Reads a file's bytes: `read` fills up to `size` bytes and returns how
  // many, 0 at the end and a negative count on failure.
  template <class Read>
  static Parsed<QplibFile> from_reader(Read&& read, ReadHook hook = nullptr);
  static Parsed<QplibFile> from_lines(LineSource& lines);

  // Bounds and constraint sides whose magnitude is at least `infinity`
  // become infinities: minus infinity for lower ones, plus infinity for
  // upper ones, whatever their sign. NaN stays.
  void apply_infinity_threshold();
};

// Cuts a byte stream into lines through a buffer of 8192 bytes.
class BufferedLines final : public LineSource {
 public:
  using ReadFn = std::ptrdiff_t (*)(void* context, char* buffer, std::size_t size);
  BufferedLines(ReadFn read, void* context, ReadHook hook = nullptr) : read_(read), context_(context), poll_(hook) {}
  bool next(std::string& line) override;
  bool too_long() const override { return too_long_; }

 private:
  bool fill();
  // Ends the input at a line beyond kMaxLineBytes.
  bool refuse_too_long();

  ReadFn read_;
  void* context_;
  ReadPoll poll_;
  bool too_long_ = false;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;  // the input ended in a failed read
};

template <class Read>
Parsed<QplibFile> QplibFile::from_reader(Read&& read, ReadHook hook) {
  BufferedLines lines(
      [](void* context, char* buffer, std::size_t size) -> std::ptrdiff_t {
        return (*static_cast<std::remove_reference_t<Read>*>(context))(buffer, size);
      },
      &read, hook);
  return from_lines(lines);
}

}  // namespace vossel::qplib
