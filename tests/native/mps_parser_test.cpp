/*
 * Tests the gzip-compressed MPS reader and the number parser it uses. Helpers compress text with
 * deflate_bytes and read it from a MemorySource through read_mps. They then either unwrap the Mps
 * or return the MpsParseError text. Results are checked through NameTable lookups of row and
 * column ids, the ordered id sets of column classes, and per-row entries, bounds and RHS values.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "vossel_dataset/src/number.hpp"
#include "vossel_dataset/src/mps/parser.hpp"
#include "deflate_bytes.hpp"
#include "counting_hook.hpp"

namespace {

using namespace vossel::mps;
using vossel::parse_number;

// One gzip member holding `text`.
std::string gzip(const std::string& text) { return deflate_bytes(text, 16 + MAX_WBITS); }

MpsResult read_bytes(const std::string& bytes) {
  // The source lives only for this call; read_mps returns a variant holding either an Mps or an
  // MpsParseError.
  MemorySource source(bytes);
  return read_mps(source);
}

// An unexpected error is recorded as a test failure, and an empty Mps is returned so the test
// keeps running.
Mps parse(const std::string& text) {
  MpsResult r = read_bytes(gzip(text));
  if (auto* e = std::get_if<MpsParseError>(&r)) {
    ADD_FAILURE() << "unexpected error: " << e->text;
    return Mps{};
  }
  return std::get<Mps>(std::move(r));
}

// On success the marker "<no error>" is returned, so a read that should have failed shows up as a
// mismatch in the comparison.
std::string error_of_bytes(const std::string& bytes) {
  MpsResult r = read_bytes(bytes);
  if (auto* e = std::get_if<MpsParseError>(&r)) return e->text;
  return "<no error>";
}

std::string error_of(const std::string& text) { return error_of_bytes(gzip(text)); }

// Ids are mapped to names in the set's own order, which the column class tests compare exactly.
std::vector<std::string> names(const OrderedIdSet& set, const NameTable& table) {
  std::vector<std::string> out;
  for (std::uint32_t id : set.items()) out.push_back(table.name(id));
  return out;
}

std::vector<std::string> row_order(const Mps& mps) {
  std::vector<std::string> out;
  for (RowId row : mps.rows) out.push_back(mps.row_names.name(row));
  return out;
}

// "col:value" for each entry of the row.
std::string entries(const Mps& mps, const std::string& row) {
  std::string out;
  for (const RowEntry& e : mps.row_entries[mps.row_names.find(row)]) {
    if (!out.empty()) out += ' ';
    // Values are cast to int for the text, so a coefficient of 2.5 would print as 2. Every fixture
    // uses whole coefficients.
    out += mps.column_names.name(e.column) + ":" + std::to_string(static_cast<int>(e.value));
  }
  return out;
}

// Yields nullopt for a row that received no RHS entry.
std::optional<double> rhs(const Mps& mps, const std::string& row) { return mps.rhs[mps.row_names.find(row)]; }

// Flags are appended in E, G, L order, and an objective or free row gives an empty string.
std::string kinds(const Mps& mps, const std::string& row) {
  RowId id = mps.row_names.find(row);
  std::string out;
  if (mps.row_is(id, kEq)) out += "E";
  if (mps.row_is(id, kGte)) out += "G";
  if (mps.row_is(id, kLte)) out += "L";
  return out;
}

// Column x lies between the INTORG and INTEND markers, so it is integer. The objective row
// receives an RHS entry of 7, and -2.5e1 exercises exponent notation.
const char* kSmall =
    "NAME          small\n"
    "* a comment\n"
    "ROWS\n"
    " N  obj\n"
    " L  c1\n"
    " G  c2\n"
    " E  c3\n"
    "COLUMNS\n"
    "    MARKER    'MARKER'   'INTORG'\n"
    "    x  obj  1  c1  2\n"
    "    x  c3  3\n"
    "    MARKER    'MARKER'   'INTEND'\n"
    "    y  c1  4  c2  5\n"
    "RHS\n"
    "    rhs  c1  10  c2  -2.5e1\n"
    "    rhs  obj  7\n"
    "BOUNDS\n"
    " UP bnd  x  8\n"
    " MI bnd  y\n"
    "ENDATA\n";

TEST(MpsReader, ReadsEverySection) {
  Mps mps = parse(kSmall);
  EXPECT_EQ(mps.name, "small");
  EXPECT_EQ(mps.objective_row, "obj");
  // With no OBJSENSE section the sense defaults to Min.
  EXPECT_EQ(mps.sense, ObjSense::Min);
  EXPECT_EQ(row_order(mps), (std::vector<std::string>{"obj", "c1", "c2", "c3"}));
  // Objective coefficients are kept apart from row entries. The obj row therefore lists none,
  // while x has objective 1.0 and y, which never appears in obj, has no objective value.
  EXPECT_EQ(entries(mps, "obj"), "");
  EXPECT_EQ(entries(mps, "c1"), "x:2 y:4");
  EXPECT_EQ(entries(mps, "c3"), "x:3");
  EXPECT_EQ(mps.objective[mps.column_names.find("x")], 1.0);
  EXPECT_FALSE(mps.objective[mps.column_names.find("y")]);
  EXPECT_EQ(rhs(mps, "c2"), -25.0);
  EXPECT_EQ(rhs(mps, "obj"), 7.0);
  EXPECT_EQ(kinds(mps, "c1"), "L");
  EXPECT_EQ(kinds(mps, "c2"), "G");
  EXPECT_EQ(kinds(mps, "c3"), "E");
  EXPECT_EQ(kinds(mps, "obj"), "");
  EXPECT_EQ(names(mps.integer_columns, mps.column_names), (std::vector<std::string>{"x"}));
  EXPECT_EQ(names(mps.real_columns, mps.column_names), (std::vector<std::string>{"y"}));
  EXPECT_EQ(mps.upper_bounds[mps.column_names.find("x")], 8.0);
  // An MI bound sets the lower bound to minus infinity.
  EXPECT_EQ(mps.lower_bounds[mps.column_names.find("y")], -HUGE_VAL);
}

TEST(MpsReader, CrlfLineEndsReadAsLf) {
  std::string crlf;
  for (const char* p = kSmall; *p; ++p) {
    // Every \n is preceded by \r, giving CRLF input for the same model.
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  Mps a = parse(kSmall);
  Mps b = parse(crlf);
  EXPECT_EQ(b.name, "small");
  EXPECT_EQ(row_order(a), row_order(b));
  EXPECT_EQ(entries(b, "c1"), "x:2 y:4");
  EXPECT_EQ(rhs(b, "c2"), -25.0);
}

TEST(MpsReader, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text is a whole file, and the first bad line ends the read. Headers must start in column
  // one, row types are exact single letters, and OBJSENSE accepts MAX but not MAXIMIZE. The D
  // exponent fails even next to an unknown row name, so number syntax is checked before the row
  // lookup.
  const Case cases[] = {
      {"OBJSENSE MAXIMIZE\n", "Invalid OBJSENSE: MAXIMIZE"},
      {"OBJSENSE\n    MAXIMIZE\n", "Invalid OBJSENSE: MAXIMIZE"},
      {"  x  y\n", "Invalid header line:   x  y"},
      {"NAME a\n  ROWS\n", "Invalid header line:   ROWS"},
      {"ROWS\nCOLUMS\n", "Invalid header line: COLUMS"},
      {"ROWS\n n obj\n", "Invalid row type: n"},
      {"ROWS\n LE c1\n", "Invalid row type: LE"},
      {"ROWS\n N obj\nCOLUMNS\n x zz 1\n", "Unknown row name: zz"},
      {"ROWS\n N obj\nCOLUMNS\n x obj 1.0D2\n", "invalid float literal"},
      {"ROWS\n N obj\nCOLUMNS\n x zz 1.0D2\n", "invalid float literal"},
      {"ROWS\n N obj\nCOLUMNS\n m 'MARKER' 'INTBEG'\n", "Invalid marker in COLUMN section: 'INTBEG'"},
      {"BOUNDS\n up b x 1\n", "Invalid bound type: up"},
      {"ROWS\n E c1\nRANGES\n r c1 0\n", "RANGES with 0.0 is not supported"},
      {"ROWS\n E c1\nRANGES\n r zz 1\n", "Unknown row name: zz"},
      // Lines whose field count their section does not allow, the vector
      // name omitted among them.
      {"ROWS\n E\n", "Invalid number of fields in ROWS line: E"},
      {"ROWS\n E c1 c2\n", "Invalid number of fields in ROWS line: E c1 c2"},
      {"ROWS\n E c1\nCOLUMNS\n x c1\n", "Invalid number of fields in COLUMNS line: x c1"},
      {"ROWS\n E c1\nCOLUMNS\n x c1 1 c1\n", "Invalid number of fields in COLUMNS line: x c1 1 c1"},
      {"ROWS\n E c1\nRHS\n c1 5\n", "Invalid number of fields in RHS line: c1 5"},
      {"ROWS\n E c1\nRANGES\n c1 5\n", "Invalid number of fields in RANGES line: c1 5"},
      {"BOUNDS\n UP x 4\n", "Invalid number of fields in BOUNDS line: UP x 4"},
      {"BOUNDS\n BV x\n", "Invalid number of fields in BOUNDS line: BV x"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(MpsReader, ObjectiveSense) {
  // The sense may follow OBJSENSE on the same line or sit on the next indented line. A later
  // OBJSENSE overrides an earlier one.
  EXPECT_EQ(parse("OBJSENSE\n    MAX\nROWS\n").sense, ObjSense::Max);
  EXPECT_EQ(parse("OBJSENSE MAX\n").sense, ObjSense::Max);
  EXPECT_EQ(parse("OBJSENSE MAX\nOBJSENSE MIN\n").sense, ObjSense::Min);
  EXPECT_EQ(parse("NAME\n").sense, ObjSense::Min);
}

TEST(MpsReader, LaterObjectiveRowsAreFreeRows) {
  // Only the first N row becomes the objective. Later N rows keep their entries as rows with no
  // kind.
  Mps mps = parse("ROWS\n N obj\n N free\nCOLUMNS\n x obj 1 free 2\n");
  EXPECT_EQ(mps.objective_row, "obj");
  EXPECT_EQ(entries(mps, "free"), "x:2");
  EXPECT_EQ(kinds(mps, "free"), "");
}

TEST(MpsReader, RhsMayNameUndeclaredRows) {
  // The RHS for the undeclared zz is stored under a new name, yet zz is not added to the row
  // order.
  Mps mps = parse("ROWS\n E c1\nRHS\n r zz 3\n");
  EXPECT_EQ(row_order(mps), (std::vector<std::string>{"c1"}));
  EXPECT_EQ(rhs(mps, "zz"), 3.0);
}

TEST(MpsReader, RangesSplitRowsInTwo) {
  struct Case {
    const char* type;
    const char* range;
    const char* row_kind;
    const char* copy_kind;
    double copy_rhs;
  };
  // With RHS 10 and range R, the copy c1_ takes the opposite side. E with R = -4 keeps c1 as L and
  // adds G at 10 - 4 = 6, while E with R = 4 keeps G and adds L at 14. G adds L at 10 + |R| = 14
  // and L adds G at 10 - |R| = 6; the copy also gets every coefficient of c1.
  const Case cases[] = {
      {"E", "-4", "L", "G", 6.0}, {"E", "4", "G", "L", 14.0}, {"G", "-4", "G", "L", 14.0},
      {"L", "4", "L", "G", 6.0},
  };
  for (const Case& c : cases) {
    Mps mps = parse(std::string("ROWS\n N obj\n ") + c.type +
                    " c1\nCOLUMNS\n x c1 2\n y c1 3\nRHS\n r c1 10\nRANGES\n r c1 " + c.range + "\n");
    EXPECT_EQ(row_order(mps), (std::vector<std::string>{"obj", "c1", "c1_"})) << c.type << c.range;
    EXPECT_EQ(kinds(mps, "c1"), c.row_kind) << c.type << c.range;
    EXPECT_EQ(kinds(mps, "c1_"), c.copy_kind) << c.type << c.range;
    EXPECT_EQ(rhs(mps, "c1_"), c.copy_rhs) << c.type << c.range;
    EXPECT_EQ(rhs(mps, "c1"), 10.0);
    EXPECT_EQ(entries(mps, "c1_"), "x:2 y:3");
  }
  // c1_ is already taken, so underscores are appended until the name is free, giving c1__. c1 has
  // no RHS, so it counts as 0 and the copy's RHS is 0 + 1 = 1.
  Mps taken = parse("ROWS\n E c1\n L c1_\nRANGES\n r c1 1\n");
  EXPECT_EQ(row_order(taken), (std::vector<std::string>{"c1", "c1_", "c1__"}));
  EXPECT_EQ(rhs(taken, "c1__"), 1.0);
  // A free row is still copied, but the copy has neither a kind nor an RHS.
  Mps free_row = parse("ROWS\n N obj\nRANGES\n r obj 1\n");
  EXPECT_EQ(row_order(free_row), (std::vector<std::string>{"obj", "obj_"}));
  EXPECT_EQ(kinds(free_row, "obj_"), "");
  EXPECT_FALSE(rhs(free_row, "obj_"));
}

TEST(MpsReader, RepeatedCoefficientKeepsItsPlace) {
  // A repeated column and row pair overwrites the value in the place where it was first entered,
  // so x's 5 replaces 1 and stays ahead of y and z.
  Mps mps = parse(
      "ROWS\n E c1\n E c2\nCOLUMNS\n x c1 1 c2 1\n x c1 5\n y c1 2\n x c2 7\n z c1 3\n"
      "ROWS\n E c2\nCOLUMNS\n y c2 4\n z c2 6\n y c2 8\n");
  EXPECT_EQ(entries(mps, "c1"), "x:5 y:2 z:3");
  // Redeclaring c2 emptied it before its last coefficients.
  EXPECT_EQ(entries(mps, "c2"), "y:8 z:6");
}

TEST(MpsReader, ColumnClasses) {
  // a, b and c are integer through the markers, while r and s are real.
  const char* head = "ROWS\n N obj\nCOLUMNS\n m 'MARKER' 'INTORG'\n a obj 1\n b obj 1\n c obj 1\n"
                     " m 'MARKER' 'INTEND'\n r obj 1\n s obj 1\nBOUNDS\n";
  struct Case {
    const char* bounds;
    std::vector<std::string> binary, integer, real;
  };
  // Removing a column from a class moves the class's last column into its slot, so taking a out of
  // {a, b, c} leaves {c, b}. An integer column bounded to 0..1 becomes binary, while an upper
  // bound of 2 or a lower bound of 1 keeps it integer. A 0..1 bound on a real column leaves it
  // real, and UI or LI makes a real column integer.
  const Case cases[] = {
      {" UP b a 1\n", {"a"}, {"c", "b"}, {"r", "s"}},
      {" UP b a 1\n LO b a 0\n", {"a"}, {"c", "b"}, {"r", "s"}},
      {" UP b a 1\n LO b a 1\n", {}, {"a", "b", "c"}, {"r", "s"}},
      {" UP b a 2\n", {}, {"a", "b", "c"}, {"r", "s"}},
      {" UP b r 1\n", {}, {"a", "b", "c"}, {"r", "s"}},
      {" BV b r\n BV b a\n", {"r", "a"}, {"c", "b"}, {"s"}},
      {" UI b r 5\n", {}, {"a", "b", "c", "r"}, {"s"}},
      {" LI b r 5\n", {}, {"a", "b", "c", "r"}, {"s"}},
      {" BV b new\n", {"new"}, {"a", "b", "c"}, {"r", "s"}},
      // A fixed binary keeps its fixing as an integer column.
      {" BV b r\n FX b r 1\n", {}, {"a", "b", "c", "r"}, {"s"}},
      {" BV b r\n LO b r 0\n UP b r 0\n", {}, {"a", "b", "c", "r"}, {"s"}},
      {" BV b r\n UP b r 0\n", {"r"}, {"a", "b", "c"}, {"s"}},
  };
  for (const Case& c : cases) {
    Mps mps = parse(std::string(head) + c.bounds);
    EXPECT_EQ(names(mps.binary_columns, mps.column_names), c.binary) << c.bounds;
    EXPECT_EQ(names(mps.integer_columns, mps.column_names), c.integer) << c.bounds;
    EXPECT_EQ(names(mps.real_columns, mps.column_names), c.real) << c.bounds;
  }
}

TEST(MpsReader, BoundTypes) {
  // FR gives x a lower bound of minus infinity and no upper bound, PL on the unseen y creates no
  // column at all, and FX sets both bounds of z to 3.
  Mps mps = parse("BOUNDS\n FR b x\n PL b y\n FX b z 3\n LO b w -2\n");
  auto at = [&](const char* c) { return mps.column_names.find(c); };
  EXPECT_EQ(mps.lower_bounds[at("x")], -HUGE_VAL);
  EXPECT_FALSE(mps.upper_bounds[at("x")]);
  EXPECT_EQ(at("y"), NameTable::kAbsent);
  EXPECT_EQ(mps.lower_bounds[at("z")], 3.0);
  EXPECT_EQ(mps.upper_bounds[at("z")], 3.0);
  EXPECT_EQ(mps.lower_bounds[at("w")], -2.0);
}

TEST(MpsReader, EndataStopsAtTheNextDataLine) {
  // Headers are still read after ENDATA, so NAME late takes effect, but the next data line ends
  // the read and GARBAGE is never reached. With no data line in between, GARBAGE is read as a
  // header and refused.
  Mps mps = parse("ROWS\n E c1\nENDATA\nNAME late\n this is not read\nGARBAGE\n");
  EXPECT_EQ(mps.name, "late");
  EXPECT_EQ(error_of("ENDATA\nGARBAGE\n"), "Invalid header line: GARBAGE");
}

TEST(MpsReader, TabFirstLineIsAHeader) {
  // A tab-led line is read as a header, not as data, and the tab is left out of the error text,
  // whereas the leading spaces of an indented line are kept.
  EXPECT_EQ(parse("\tROWS\n E c1\n").rows.size(), 1u);
  EXPECT_EQ(error_of("ROWS\n\tE c1\n"), "Invalid header line: E c1");
}

TEST(MpsReader, GzipStreams) {
  // Every member of a multi-member file is read, and zero padding after
  // the last is ignored.
  std::string two = gzip("ROWS\n E c1\n") + gzip(" E c2\n") + std::string(5, '\0');
  MpsResult r = read_bytes(two);
  ASSERT_TRUE(std::holds_alternative<Mps>(r));
  EXPECT_EQ(row_order(std::get<Mps>(r)), (std::vector<std::string>{"c1", "c2"}));

  // Empty text still compresses to a valid member, giving an Mps with no name and no rows.
  Mps empty = parse("");
  EXPECT_TRUE(empty.name.empty());
  EXPECT_TRUE(empty.rows.empty());

  std::string whole = gzip(kSmall);
  std::string corrupt = whole;
  corrupt[corrupt.size() - 6] ^= 0x55;  // the CRC
  // Input without a gzip header, including no bytes at all, is refused. Half a stream is reported
  // as cut short, and a changed CRC byte and bytes after the last member each give their own
  // message.
  EXPECT_EQ(error_of_bytes("NAME plain\n"), "not a gzip file");
  EXPECT_EQ(error_of_bytes(""), "not a gzip file");
  EXPECT_EQ(error_of_bytes(whole.substr(0, whole.size() / 2)), "unexpected end of gzip data");
  EXPECT_EQ(error_of_bytes(corrupt), "invalid gzip data: incorrect data check");
  EXPECT_EQ(error_of_bytes(whole + "junk"), "invalid gzip data: trailing bytes after the last member");
  // Decoded lines must be valid UTF-8. Invalid sequences are reported with their line number,
  // while the valid two-byte sequence in the last name is kept.
  EXPECT_EQ(error_of("NAME a\nNAME \xff\n"), "invalid UTF-8 in line 2");
  EXPECT_EQ(error_of("NAME \xed\xa0\x80\n"), "invalid UTF-8 in line 1");
  EXPECT_EQ(parse("NAME caf\xc3\xa9\n").name, "caf\xc3\xa9");
}

TEST(MpsReader, LongInputsCrossBufferBoundaries) {
  // The 600000-byte name and all 40000 rows and entries must come back whole, with the last row
  // holding x:39999.
  std::string text = "NAME " + std::string(600000, 'n') + "\nROWS\n";
  for (int i = 0; i < 40000; ++i) text += " L row" + std::to_string(i) + "\n";
  text += "COLUMNS\n";
  for (int i = 0; i < 40000; ++i) text += " x row" + std::to_string(i) + " " + std::to_string(i) + "\n";
  Mps mps = parse(text);
  EXPECT_EQ(mps.name.size(), 600000u);
  ASSERT_EQ(mps.rows.size(), 40000u);
  EXPECT_EQ(entries(mps, "row39999"), "x:39999");
}

TEST(MpsReader, TheHookIsCalledPerMegabyteAndMayStopTheRead) {
  std::string text;
  // (9 << 20) / 10 is 943718 ten-byte comment lines, about 9 MiB of decoded text, enough for at
  // least 8 once-per-megabyte hook calls.
  for (int i = 0; i < (9 << 20) / 10; ++i) text += "* comment\n";
  std::string bytes = gzip(text + "ROWS\n L r\n");
  counting_hook::reset(0);
  MemorySource whole(bytes);
  MpsResult read = read_mps(whole, counting_hook::hook);
  ASSERT_TRUE(std::holds_alternative<Mps>(read));
  EXPECT_GE(counting_hook::calls, 8);
  // With a stop count of 2, the read ends in a Stopped exception thrown from the hook after
  // exactly two calls.
  counting_hook::reset(2);
  MemorySource stopped(bytes);
  EXPECT_THROW(read_mps(stopped, counting_hook::hook), counting_hook::Stopped);
  EXPECT_EQ(counting_hook::calls, 2);
}

TEST(MpsReader, LinesBeyondTheLimitAreRefused) {
  // A name line and a comment line of the longest length, with and without
  // a line end, then one byte more.
  const std::string name(kMaxLineBytes - 5, 'n');
  // Both lines are exactly kMaxLineBytes long: "NAME" plus its space is 5 bytes followed by
  // kMaxLineBytes - 5 letters, and "*" is followed by kMaxLineBytes - 1 letters. The line end does
  // not count toward the limit.
  const std::string comment = "*" + std::string(kMaxLineBytes - 1, 'c');
  EXPECT_EQ(parse("NAME " + name + "\r\nROWS\n").name, name);
  EXPECT_EQ(parse("NAME " + name).name, name);
  // The line end split across two members: the "\r" is held before its
  // "\n" is decoded.
  MpsResult split = read_bytes(gzip("NAME " + name + "\r") + gzip("\nROWS\n"));
  ASSERT_TRUE(std::holds_alternative<Mps>(split));
  EXPECT_EQ(std::get<Mps>(split).name, name);
  EXPECT_EQ(parse("ROWS\n" + comment).rows.size(), 0u);
  const std::string limit = " is longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes";
  EXPECT_EQ(error_of("ROWS\n\n" + comment + "c\r\n"), "line 3" + limit);
  EXPECT_EQ(error_of("ROWS\n" + comment + "c"), "line 2" + limit);
}

TEST(MpsNumber, Syntax) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // Accepted forms are an optional sign, digits with a point on either side, an e or E exponent,
  // and inf or infinity in any case. Overflow gives ±inf and underflow gives 0.
  const Case good[] = {
      {"1", 1.0},     {"-2.5", -2.5}, {"+3", 3.0},    {".5", 0.5},     {"5.", 5.0},      {"1e3", 1000.0},
      {"1E-2", 0.01}, {"2e+2", 200},  {"inf", inf},   {"-Infinity", -inf}, {"INF", inf}, {"1e400", inf},
      {"-1e400", -inf}, {"1e-400", 0.0}, {"0.1", 0.1},
  };
  for (const Case& c : good) {
    std::optional<double> v = parse_number(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // NaN is accepted in any case and with a sign. It is tested with isnan because NaN never equals
  // itself.
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_number("-nan")));
  // Refused forms include empty or sign-only text, an exponent with no digits or mantissa, D
  // exponents, hex, digit separators, partial words, NaN with a payload, doubled signs, two
  // points, and any surrounding space.
  for (const char* bad : {"", "+", ".", "e5", "1e", "1e+", "1.0D2", "1d2", "0x10", "1_000", "1,5", "infinit", "nan(1)",
                          "--1", "1.2.3", " 1", "1 "}) {
    EXPECT_FALSE(parse_number(bad)) << bad;
  }
}

}  // namespace
