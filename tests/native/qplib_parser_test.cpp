/*
 * Tests the QPLIB reader. QplibFile::from_reader pulls text through a read callback and parses
 * every section into a QplibFile, reporting failures as a QplibParseError whose text usually names
 * the line. The tests feed text in small chunks and cover all sections, CRLF input,
 * integer-to-binary promotion, side pruning and the infinity threshold, a table of error messages,
 * a memory-capped read of a very large count, comment and token rules, file and line-length
 * errors, the progress hook, and the number parsers from number.hpp.
 */
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "vossel_dataset/src/number.hpp"
#include "vossel_dataset/src/qplib_format/parser.hpp"
#include "counting_hook.hpp"

namespace {

using namespace vossel::qplib;
using vossel::IntFailure;

const double kInf = std::numeric_limits<double>::infinity();

// Every line, the last one included, gets a line feed; an empty list gives an empty text.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Reads `text` handing out at most `chunk` bytes per read, so that lines
// straddle the reader's buffer fills.
Parsed<QplibFile> read_text(const std::string& text, std::size_t chunk = 8192) {
  std::size_t at = 0;
  // Copies min(size, chunk, remaining) bytes and returns that count, which is 0 once the text is
  // used up. at lives on this frame, so the callback is valid only during the from_reader call.
  return QplibFile::from_reader([&](char* buffer, std::size_t size) -> std::ptrdiff_t {
    std::size_t n = std::min({size, chunk, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  });
}

// A successful parse maps to "<ok>", so the error tables can also express success.
std::string error_of(const std::string& text) {
  Parsed<QplibFile> r = read_text(text);
  return r.index() == 0 ? "<ok>" : std::get<1>(r).text();
}

// On error the failure is recorded and a default QplibFile is returned, so later checks run and
// fail instead of the test stopping.
QplibFile parsed(const std::string& text, std::size_t chunk = 8192) {
  Parsed<QplibFile> r = read_text(text, chunk);
  if (r.index() != 0) {
    ADD_FAILURE() << std::get<1>(r).text();
    return QplibFile{};
  }
  return std::get<0>(std::move(r));
}

// A problem of every section: quadratic objective and constraints, mixed
// variable types, comments and remarks. Line numbers in the comments.
const std::vector<std::string> kMixed = {
    "! a mixed problem",       // 1
    "mixed_qcq",               // 2
    "QGQ   # problem type",    // 3
    "Maximize",                // 4
    "5 # variables",           // 5
    "   % indented comment",   // 6
    "",                        // 7
    "3",                       // 8  constraints
    "3",                       // 9  objective quadratic entries
    "4 1 1.5",                 // 10
    "3 3 4.0 # diagonal",      // 11
    "4 1 2.5",                 // 12 (replaces line 10)
    "0.5",                     // 13 default linear
    "1",                       // 14
    "5 3.0",                   // 15
    "7.25",                    // 16 constant
    "1",                       // 17 constraint quadratic entries
    "2 1 2 1.0",               // 18
    "2",                       // 19 constraint linear entries
    "1 1 2.0",                 // 20
    "3 3 -1.0",                // 21
    "1e30",                    // 22 infinity
    "-1e30",                   // 23 lower sides
    "2",                       // 24
    "1 1.0",                   // 25
    "2 -1e31",                 // 26
    "1e30",                    // 27 upper sides
    "1",                       // 28
    "1 1.0",                   // 29
    "0",                       // 30 lower bounds
    "1",                       // 31
    "3 -1e30",                 // 32
    "10",                      // 33 upper bounds
    "2",                       // 34
    "5 1e31",                  // 35
    "2 1",                     // 36
    "1",                       // 37 types
    "3",                       // 38
    "1 2",                     // 39
    "3 0",                     // 40
    "2\t1",                    // 41
    "0.5",                     // 42 x
    "1",                       // 43
    "9 2.0",                   // 44
    "0.25",                    // 45 y
    "0",                       // 46
    "0.125",                   // 47 z
    "0",                       // 48
    "2",                       // 49 variable names
    "1 xa",                    // 50
    "2 xb # name",             // 51
    "1",                       // 52 constraint names
    "3 c3",                    // 53
};

TEST(QplibReader, ReadsEverySection) {
  // Variable 1 is binary by its written type 2 and variable 3 is continuous by type 0. Variables 4
  // and 5 take the default type line and stay integer, because their upper bounds are 10 and 1e31.
  QplibFile f = parsed(join(kMixed));
  EXPECT_EQ(f.name, "mixed_qcq");
  EXPECT_EQ(f.problem_type.objective, ProblemType::Objective::Q);
  EXPECT_EQ(f.problem_type.variables, ProblemType::Variables::G);
  EXPECT_EQ(f.problem_type.constraints, ProblemType::Constraints::Q);
  EXPECT_EQ(f.sense, ObjSense::Max);
  EXPECT_EQ(f.num_vars, 5u);
  EXPECT_EQ(f.num_constrs, 3u);
  // File indices are 1-based and stored 0-based. "4 1 2.5" becomes key {3,0}, overriding the
  // earlier 1.5; "5 3.0" becomes {4, 3.0}; and constraint 2's "2 1 2 1.0" becomes entry {0,1} of
  // the second map.
  EXPECT_EQ(f.objective_quadratic, (QuadraticMap{{{2, 2}, 4.0}, {{3, 0}, 2.5}}));
  EXPECT_EQ(f.objective_linear_default, 0.5);
  EXPECT_EQ(f.objective_linear, (LinearMap{{4, 3.0}}));
  EXPECT_EQ(f.objective_constant, 7.25);
  EXPECT_EQ(f.constraint_quadratic, (std::vector<QuadraticMap>{{}, {{{0, 1}, 1.0}}, {}}));
  EXPECT_EQ(f.constraint_linear, (std::vector<LinearMap>{{{0, 2.0}}, {}, {{2, -1.0}}}));
  EXPECT_EQ(f.infinity, 1e30);
  // Sides of magnitude exactly 1e30 are dropped; -1e31 stays until the
  // threshold step.
  EXPECT_EQ(f.constraint_lower.indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(f.constraint_lower.values, (std::vector<double>{1.0, -1e31}));
  EXPECT_EQ(f.constraint_upper.indices, (std::vector<std::uint64_t>{0}));
  // Variable 3's -1e30 stays as written until apply_infinity_threshold; variables without entries
  // take the defaults 0 and 10.
  EXPECT_EQ(f.lower_bounds, (std::vector<double>{0, 0, -1e30, 0, 0}));
  EXPECT_EQ(f.upper_bounds, (std::vector<double>{10, 1, 10, 10, 1e31}));
  // Variable 2 is integer with bounds 0 and 1: binary.
  EXPECT_EQ(f.var_types, (std::vector<VarType>{VarType::Binary, VarType::Binary, VarType::Continuous,
                                               VarType::Integer, VarType::Integer}));
  EXPECT_EQ(f.default_starting_x, 0.5);
  EXPECT_EQ(f.starting_x, (LinearMap{{8, 2.0}}));  // beyond n: handed on as written
  EXPECT_EQ(f.default_starting_y, 0.25);
  EXPECT_EQ(f.default_starting_z, 0.125);
  EXPECT_EQ(f.var_names, (NamesMap{{0, "xa"}, {1, "xb"}}));
  EXPECT_EQ(f.constr_names, (NamesMap{{2, "c3"}}));

  // Values whose magnitude reaches the file's infinity of 1e30 become plus or minus infinity, here
  // -1e30, 1e31 and -1e31.
  f.apply_infinity_threshold();
  EXPECT_EQ(f.lower_bounds, (std::vector<double>{0, 0, -kInf, 0, 0}));
  EXPECT_EQ(f.upper_bounds, (std::vector<double>{10, 1, 10, 10, kInf}));
  EXPECT_EQ(f.constraint_lower.values, (std::vector<double>{1.0, -kInf}));
}

TEST(QplibReader, LinesStraddlingBufferFills) {
  // Converting to CRLF and reading 1, 2 or 7 bytes at a time splits "\r\n" pairs and tokens across
  // reads. Names from the final lines prove that every line arrived.
  std::string text = join(kMixed);
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The two pop_backs remove the final "\r\n".
  crlf.pop_back();
  crlf.pop_back();  // the last line without its line feed
  for (std::size_t chunk : {1, 2, 7}) {
    QplibFile f = parsed(crlf, chunk);
    EXPECT_EQ(f.constr_names, (NamesMap{{2, "c3"}})) << chunk;
    EXPECT_EQ(f.var_names, (NamesMap{{0, "xa"}, {1, "xb"}})) << chunk;
  }
}

// A file without constraint sections: only its type, count of variables
// and bounds vary.
std::vector<std::string> box_file(const std::string& type, const std::string& n,
                                  const std::vector<std::string>& bounds_and_types) {
  // The caller supplies the lines between the infinity line and the six trailing zeros. In these
  // tests each bound section is a default line, a count line and that many entries.
  std::vector<std::string> lines = {"box", type, "minimize", n, "0", "0", "0", "1e30"};
  lines.insert(lines.end(), bounds_and_types.begin(), bounds_and_types.end());
  for (const char* tail : {"0", "0", "0", "0", "0", "0"}) lines.push_back(tail);
  return lines;
}

TEST(QplibReader, FilesWithoutConstraints) {
  // With LBB, every variable is binary with bounds 0 and 1 even though no bound lines are
  // supplied.
  QplibFile b = parsed(join(box_file("LBB", "3", {})));
  EXPECT_EQ(b.num_constrs, 0u);
  EXPECT_TRUE(b.constraint_linear.empty() && b.constraint_quadratic.empty());
  EXPECT_EQ(b.lower_bounds, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(b.upper_bounds, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(b.var_types, std::vector<VarType>(3, VarType::Binary));
  EXPECT_EQ(b.default_starting_y, 0.0);

  // Counts of 0 or below read no lines.
  QplibFile c = parsed(join(box_file("lcn", "+2", {"-1", "-3", "inf", "0"})));
  EXPECT_EQ(c.lower_bounds, (std::vector<double>{-1, -1}));
  EXPECT_EQ(c.upper_bounds, (std::vector<double>{kInf, kInf}));
  EXPECT_EQ(c.var_types, std::vector<VarType>(2, VarType::Continuous));
}

// The test shows that binary needs a lower bound equal to 0, which -0.0 passes and NaN fails, and
// an upper bound of exactly 1.
TEST(QplibReader, OnlyZeroOneIntegersBecomeBinary) {
  // Bounds (0, 1), (1, 1), (0, 0), (0, 2), (-0.0, 1), (NaN, 1).
  QplibFile f = parsed(join(box_file(
      "LIN", "6", {"0", "3", "2 1", "5 -0.0", "6 nan", "1", "3", "3 0", "4 2", "2 1"})));
  EXPECT_EQ(f.var_types, (std::vector<VarType>{VarType::Binary, VarType::Integer, VarType::Integer, VarType::Integer,
                                               VarType::Binary, VarType::Integer}));
  // A continuous variable with bounds 0 and 1 is not promoted; only integers are.
  EXPECT_EQ(integer_to_binary({VarType::Integer, VarType::Continuous}, {0, 0}, {1, 1}),
            (std::vector<VarType>{VarType::Binary, VarType::Continuous}));
}

TEST(QplibReader, PruneKeepsNaNAndDropsExactInfinity) {
  // Exactly ±1e30 is dropped, while 2e30, NaN and 3 survive; the indices keep the original
  // positions 2, 3 and 4.
  IndexedValues kept = prune_constraints({1e30, -1e30, 2e30, std::nan(""), 3}, 1e30);
  EXPECT_EQ(kept.indices, (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(kept.values[0], 2e30);
  EXPECT_TRUE(std::isnan(kept.values[1]));
}

struct ErrorCase {
  std::vector<std::string> lines;
  std::string message;
};

TEST(QplibReader, Errors) {
  // with replaces the line at 1-based position at; cut keeps the first keep lines.
  auto with = [](std::vector<std::string> lines, std::size_t at, std::string line) {
    lines[at - 1] = std::move(line);
    return lines;
  };
  auto cut = [](std::vector<std::string> lines, std::size_t keep) {
    lines.resize(keep);
    return lines;
  };
  const std::vector<std::string> box = box_file("LIN", "2", {"0", "0", "1", "0"});  // 18 lines
  // Fields split at each single space, so a doubled space gives an empty float field and a leading
  // space an empty integer field. A # after a value is not a comment. Side counts are 32-bit
  // signed, and an end of file names the last line read, or 0 for empty input.
  const ErrorCase cases[] = {
      {with(kMixed, 3, "QC"), "Invalid problem type: QC (at line 3)"},
      {with(kMixed, 3, "QXQ"), "Invalid problem type: QXQ (at line 3)"},
      {with(kMixed, 4, "min"), "Invalid OBJSENSE: min (at line 4)"},
      {with(kMixed, 5, "-5"), "invalid digit found in string (at line 5)"},
      {with(kMixed, 5, "18446744073709551616"), "number too large to fit in target type (at line 5)"},
      {with(kMixed, 5, "10000001"), "Number of variables 10000001 is beyond the limit of 10000000 (at line 5)"},
      {with(kMixed, 8, "10000001"), "Number of constraints 10000001 is beyond the limit of 10000000 (at line 8)"},
      {with(kMixed, 10, "4 1  1.5"), "cannot parse float from empty string (at line 10)"},
      {with(kMixed, 10, " 4 1 1.5"), "cannot parse integer from empty string (at line 10)"},
      {with(kMixed, 10, "4 1 1.5.0"), "invalid float literal (at line 10)"},
      {with(kMixed, 10, "4 1"), "Line 10 did not match expected formatting"},
      {with(kMixed, 10, "4 1 # 1.5"), "Line 10 did not match expected formatting"},
      {with(kMixed, 10, "6 1 1.5"), "Index 6 is out of range 1 to 5 (at line 10)"},
      {with(kMixed, 10, "4 0 1.5"), "Index 0 is out of range 1 to 5 (at line 10)"},
      {with(kMixed, 15, "6 3.0"), "Index 6 is out of range 1 to 5 (at line 15)"},
      {with(kMixed, 18, "4 1 2 1.0"), "Row 4 is out of range 1 to 3 (at line 18)"},
      {with(kMixed, 20, "0 1 2.0"), "Row 0 is out of range 1 to 3 (at line 20)"},
      {with(kMixed, 21, "3 6 -1.0"), "Index 6 is out of range 1 to 5 (at line 21)"},
      {with(kMixed, 24, "3000000000"), "number too large to fit in target type (at line 24)"},
      {with(kMixed, 24, "-3000000000"), "number too small to fit in target type (at line 24)"},
      {with(kMixed, 26, "4 -1e31"), "Index 4 is out of range 1 to 3 (at line 26)"},
      {with(kMixed, 36, "6 1"), "Index 6 is out of range 1 to 5 (at line 36)"},
      {with(kMixed, 37, "1.0"), "Invalid variable type: 1.0 (at line 37)"},
      {with(kMixed, 40, "3 x"), "Invalid variable type: x (at line 40)"},
      {with(kMixed, 44, "0 2.0"), "Index 0 is out of range: indices start at 1 (at line 44)"},
      {with(kMixed, 50, "0 xa"), "Index 0 is out of range: indices start at 1 (at line 50)"},
      {cut(kMixed, 51), "Unexpected end of file at line 51"},
      {cut(kMixed, 2), "Unexpected end of file at line 2"},
      {cut(box, 17), "Unexpected end of file at line 17"},
      {{}, "Unexpected end of file at line 0"},
      // A line that is not UTF-8 ends the input at the line before it.
      {with(kMixed, 30, "0 \xff"), "Unexpected end of file at line 29"},
  };
  // The joined input is streamed on failure to show which text failed.
  for (const ErrorCase& c : cases) EXPECT_EQ(error_of(join(c.lines)), c.message) << join(c.lines);
  // The uncut box file parses, so cut(box, 17) fails only because of the missing line.
  EXPECT_EQ(error_of(join(box)), "<ok>");
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Caps the process's address space a little above its use, reads `text` and
// exits with 0 when the reader reported `expected`.
[[noreturn]] void read_with_memory_cap(const std::string& text, const std::string& expected) {
  // Reads the program size in pages from /proc/self/statm, assumes 4096-byte pages, adds 32 MiB of
  // headroom and sets that as both the soft and hard RLIMIT_AS. Called inside EXPECT_EXIT, the cap
  // applies only to the death-test child.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (32u << 20);
  rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  std::string message = error_of(text);
  std::fprintf(stderr, "%s\n", message.c_str());
  // The exit code carries the verdict; the message goes to stderr to explain a failure.
  std::exit(message == expected ? 0 : 1);
}

// A list of n entries that cannot be allocated names the line of n.
TEST(QplibReaderDeathTest, ListBeyondMemoryNamesItsCount) {
  const std::string text = join(box_file("LCN", "10000000", {"0", "0", "1", "0"}));
  // The empty pattern accepts any stderr output.
  EXPECT_EXIT(read_with_memory_cap(text, "Not enough memory for 10000000 variables (at line 4)"),
              ::testing::ExitedWithCode(0), "");
}
#endif

TEST(QplibReader, TokensAndComments) {
  // A comment is a line whose first non-whitespace character is #, ! or %; empty and blank lines
  // are not comments.
  EXPECT_TRUE(is_comment("  # x"));
  EXPECT_TRUE(is_comment("\t!"));
  EXPECT_TRUE(is_comment("\xc2\xa0%"));  // no-break space is whitespace
  EXPECT_FALSE(is_comment(""));
  EXPECT_FALSE(is_comment("   "));
  EXPECT_FALSE(is_comment("1 # x"));
  EXPECT_FALSE(is_comment("\xf0"));

  // Letters match regardless of case and characters after the third are not checked, but each of
  // the three must be a valid code, so a non-ASCII É fails.
  for (const char* type : {"qcq", "QCQX", "Lbn"}) EXPECT_TRUE(ProblemType::from_token(type).has_value()) << type;
  for (const char* type : {"QC", "QCZ", "ZCQ", "Q\xc3\x89Q", ""})
    EXPECT_FALSE(ProblemType::from_token(type).has_value()) << type;

  // A single value is the first token, whitespace being Unicode's.
  std::vector<std::string> lines = box_file("LCN", "2", {"0", "0", "1", "0"});
  // A leading em space and a no-break space separator count as Unicode whitespace, so the name is
  // the first token. MINIMIZE in capitals is also accepted on the sense line.
  lines[0] = "\xe2\x80\x83name\xc2\xa0remark";
  lines[2] = "MINIMIZE";
  EXPECT_EQ(parsed(join(lines)).name, "name");
}

TEST(QplibReader, MissingFileIsAnOsError) {
  // The failure has Io kind and its text is the operating system's message alone, with no line. A
  // path holding a NUL byte is refused as well.
  Parsed<QplibFile> r = QplibFile::from_file("/nonexistent/dir/file.qplib");
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(std::get<1>(r).kind(), QplibParseError::Kind::Io);
  EXPECT_EQ(std::get<1>(r).text(), "No such file or directory");
  EXPECT_EQ(std::get<1>(QplibFile::from_file(std::string("a\0b", 3))).text(), "embedded null byte");
}

TEST(QplibReader, TheHookIsCalledPerMegabyteAndMayStopTheRead) {
  std::string text;
  // Each "% comment\n" is 10 bytes, so (9 << 20) / 10 = 943718 lines make about 9 MiB of comments
  // and no content. The read therefore ends with end of file at the last line.
  for (int i = 0; i < (9 << 20) / 10; ++i) text += "% comment\n";
  auto read = [&] {
    std::size_t at = 0;
    return QplibFile::from_reader(
        [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
          std::size_t n = std::min(size, text.size() - at);
          std::memcpy(buffer, text.data() + at, n);
          at += n;
          return static_cast<std::ptrdiff_t>(n);
        },
        counting_hook::hook);
  };
  // The test expects at least eight hook calls over the 9 MiB after reset(0). After reset(2) it
  // expects Stopped to propagate out of from_reader after exactly two calls.
  counting_hook::reset(0);
  EXPECT_EQ(std::get<1>(read()).text(), "Unexpected end of file at line " + std::to_string((9 << 20) / 10));
  EXPECT_GE(counting_hook::calls, 8);
  counting_hook::reset(2);
  EXPECT_THROW(read(), counting_hook::Stopped);
  EXPECT_EQ(counting_hook::calls, 2);
}

TEST(QplibReader, LinesBeyondTheLimitAreRefused) {
  // Lines cut across many small reads; a "\r" before the line feed is not
  // counted.
  std::vector<std::string> lines = box_file("LCN", "2", {"0", "0", "1", "0"});
  const std::string name(kMaxLineBytes, 'n');
  lines[0] = name + "\r";
  EXPECT_EQ(parsed(join(lines), 1000).name, name);
  lines[0] = name + "n";
  EXPECT_EQ(std::get<1>(read_text(join(lines), 1000)).text(),
            "Line 1 is longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes");
  lines[0] = "name";
  lines.insert(lines.begin() + 2, "# " + name);
  EXPECT_EQ(std::get<1>(read_text(join(lines), 1000)).text(),
            "Line 3 is longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes");
}

TEST(QplibParseError, WithLineKeepsOwnLines) {
  using Kind = QplibParseError::Kind;
  // Errors whose message carries its own line, such as end of file and format, keep that line when
  // with_line is called. Others get " (at line N)", and a later with_line replaces the earlier
  // one. An Io error without a line has no suffix.
  EXPECT_EQ(QplibParseError::at_line(Kind::UnexpectedEof, 3).with_line(9).text(), "Unexpected end of file at line 3");
  EXPECT_EQ(QplibParseError::at_line(Kind::LineFormat, 3).with_line(9).text(),
            "Line 3 did not match expected formatting");
  EXPECT_EQ(QplibParseError::of(Kind::ParseInt, "invalid digit found in string").with_line(4).with_line(7).text(),
            "invalid digit found in string (at line 7)");
  EXPECT_EQ(QplibParseError::of(Kind::Io, "Permission denied").text(), "Permission denied");
}

TEST(QplibNumbers, Integers) {
  struct U64Case {
    const char* text;
    std::optional<IntFailure> failure;
    std::uint64_t value;
  };
  // parse_u64 accepts a plus sign but not a minus, and "+" alone is an invalid digit.
  // "99999999999999999999x" is reported as too large, not as a bad digit.
  const U64Case u64_cases[] = {
      {"0", {}, 0},
      {"+5", {}, 5},
      {"18446744073709551615", {}, 18446744073709551615u},
      {"18446744073709551616", IntFailure::TooLarge, 0},
      {"", IntFailure::Empty, 0},
      {"+", IntFailure::InvalidDigit, 0},
      {"-1", IntFailure::InvalidDigit, 0},
      {"1.0", IntFailure::InvalidDigit, 0},
      {"99999999999999999999x", IntFailure::TooLarge, 0},
  };
  for (const U64Case& c : u64_cases) {
    std::uint64_t v = 0;
    EXPECT_EQ(vossel::parse_u64(c.text, v), c.failure) << c.text;
    if (!c.failure) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  struct I32Case {
    const char* text;
    std::optional<IntFailure> failure;
    std::int32_t value;
  };
  // -2147483647 - 1 writes the int32 minimum without a literal that would overflow int.
  const I32Case i32_cases[] = {
      {"-3", {}, -3},
      {"+7", {}, 7},
      {"2147483647", {}, 2147483647},
      {"-2147483648", {}, -2147483647 - 1},
      {"2147483648", IntFailure::TooLarge, 0},
      {"-2147483649", IntFailure::TooSmall, 0},
      {"-", IntFailure::InvalidDigit, 0},
      {"", IntFailure::Empty, 0},
  };
  for (const I32Case& c : i32_cases) {
    std::int32_t v = 0;
    EXPECT_EQ(vossel::parse_i32(c.text, v), c.failure) << c.text;
    if (!c.failure) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(DecimalNumbers, OutOfRangeRoundsToInfinityOrZero) {
  struct Case {
    const char* text;
    double value;
  };
  // Finite results too large to represent become plus or minus infinity, and results too small
  // become 0. 2.4e-324 is below half the smallest subnormal, 4.9e-324, and rounds to zero, while
  // 4.9e-324 itself is kept. The leading zeros in 0.00000012e310 shift the exponent to give
  // 1.2e303.
  const Case cases[] = {
      {"1.7976931348623159e308", kInf}, {"1e99999999999999999999", kInf}, {"-123.4e307", -kInf},
      {"0.0001e-320", 0.0},             {"2.4e-324", 0.0},                {"100000e-329", 0.0},
      {"4.9e-324", 4.9e-324},           {"0.00000012e310", 1.2e303},
  };
  for (const Case& c : cases) {
    std::optional<double> v = vossel::parse_number(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // A negative value that underflows keeps its sign as -0.0.
  EXPECT_TRUE(std::signbit(*vossel::parse_number("-1e-400")));
}

}  // namespace
