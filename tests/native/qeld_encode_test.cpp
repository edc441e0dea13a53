/*
 * Checks the qeld v1 encoder against fixed bytes: each case encodes a Function, DecisionVariable,
 * Constraint or Instance and compares a hex rendering of the result with an expected string.
 * checked_hex also requires encoded_length() to equal the number of bytes encode() produced, so
 * every byte expectation doubles as a length check. Later tests require constraints written ahead
 * with append_constraint_field or append_encoding to match plain encoding across many sizes and
 * term widths. A seeded random sweep then compares encoded_length and plan_encoding's size with
 * the bytes actually written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

#include "qeld/v1/encode.hpp"

namespace {

using namespace qeld::v1;

const double kInf = std::numeric_limits<double>::infinity();

// Renders bytes as two-digit uppercase hex separated by single spaces, with nothing before the
// first byte or after the last; empty input gives an empty string. The loop variable is unsigned
// char, so a byte such as 0xF0 prints as F0 and not as a sign-extended value. buf holds a space,
// two digits and the terminator.
std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

// Works for any type that both encode() and encoded_length() accept. A length mismatch is recorded
// as a failure, but the hex is still returned so the caller's byte comparison also runs.
template <class M>
std::string checked_hex(const M& m) {
  std::string bytes = encode(m);
  EXPECT_EQ(encoded_length(m), bytes.size());
  return hex(bytes);
}

TEST(QeldEncode, Functions) {
  struct Case {
    const char* what;
    Function f;
    const char* want;
  };
  // Zero, negative zero, empty and absent values sit side by side, so any change in what counts as
  // present shows up here; each what text is streamed on failure to name its case.
  const Case cases[] = {
      {"constant 1.0", Function::constant(1.0), "09 00 00 00 00 00 00 F0 3F"},
      {"constant 0.0 is still written", Function::constant(0.0), "09 00 00 00 00 00 00 00 00"},
      {"2.0 x3", Function::linear(Linear::single_term(3, 2.0)),
       "12 0D 0A 0B 08 03 11 00 00 00 00 00 00 00 40"},
      {"empty linear", Function::linear(Linear{}), "12 00"},
      {"zero term is still an element", Function::linear(Linear{{Term{0, 0.0}}, 0.0}), "12 02 0A 00"},
      {"quadratic with an empty present part", Function::quadratic(Quadratic{{}, {}, {}, Linear{}}), "1A 02 22 00"},
      {"quadratic without part", Function::quadratic(Quadratic{}), "1A 00"},
      {"quadratic entry with a zero row",
       Function::quadratic(Quadratic{{0}, {300}, {1.0}, std::nullopt}),
       "1A 11 0A 01 00 12 02 AC 02 1A 08 00 00 00 00 00 00 F0 3F"},
      {"negative zero coefficient is omitted", Function::linear(Linear{{Term{1, -0.0}}, -0.0}), "12 04 0A 02 08 01"},
      {"constant monomial", Function::polynomial(Polynomial{{Monomial{{}, 1.0}}}),
       "22 0B 0A 09 11 00 00 00 00 00 00 F0 3F"},
      {"unset oneof", Function{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checked_hex(c.f), c.want) << c.what;
}

TEST(QeldEncode, DecisionVariables) {
  // One variable is reused, so the two expectations differ only in the bound assigned.
  DecisionVariable v;
  v.bound = Bound{0.0, 1.0};
  EXPECT_EQ(checked_hex(v), "1A 09 11 00 00 00 00 00 00 F0 3F");
  v.bound = Bound{-kInf, 0.0};
  EXPECT_EQ(checked_hex(v), "1A 09 09 00 00 00 00 00 00 F0 FF");
  // w first has an empty subscript list and a name that is present but empty. The name is then
  // reset and subscripts are set, so each expectation shows what one field contributes on its own.
  DecisionVariable w;
  w.subscripts = {};
  w.name = "";
  EXPECT_EQ(checked_hex(w), "22 00");
  w.name.reset();
  w.subscripts = {0, 2};
  EXPECT_EQ(checked_hex(w), "2A 02 00 02");
  // The expected bytes for a negative subscript run far longer than those for the small
  // non-negative subscripts above.
  w.subscripts = {-1};
  EXPECT_EQ(checked_hex(w), "2A 0A FF FF FF FF FF FF FF FF FF 01");
  DecisionVariable x;
  x.id = 5;
  x.kind = Kind::Binary;
  // Each parameter pair has one side empty. substituted_value is set to 0.0 and still appears in
  // the expectation.
  x.parameters = {{"", "v"}, {"k", ""}};
  x.substituted_value = 0.0;
  EXPECT_EQ(checked_hex(x), "08 05 10 01 32 03 12 01 76 32 03 0A 01 6B 41 00 00 00 00 00 00 00 00");
}

TEST(QeldEncode, Constraints) {
  // A default constraint encodes to no bytes.
  Constraint c;
  EXPECT_EQ(checked_hex(c), "");
  c.id = 1;
  c.equality = Equality::LessThanOrEqualToZero;
  // An unset Function{} encodes to nothing on its own in the Functions test, yet assigning it here
  // still adds an entry to the constraint's bytes.
  c.function = Function{};
  c.name = "c";
  c.subscripts = {0};
  EXPECT_EQ(checked_hex(c), "08 01 10 02 1A 00 32 01 63 42 01 00");
}

TEST(QeldEncode, Instances) {
  Instance empty;
  // An Instance with every field left at its default encodes to no bytes.
  EXPECT_EQ(checked_hex(empty), "");
  Instance m;
  m.sense = Sense::Maximize;
  // Engaging constraint_hints with an empty value is enough for it to be written. It must also
  // stay engaged for the -> access further down.
  m.constraint_hints = ConstraintHints{};
  EXPECT_EQ(checked_hex(m), "28 02 3A 00");
  m.description = Description{"p", std::nullopt, {"", "a"}, "tw"};
  m.objective = Function::constant(0.0);
  m.parameters = Parameters{{{0, 0.0}, {2, 1.0}}};
  m.constraint_hints->one_hot_constraints = {OneHotHint{0, {}}, OneHotHint{3, {1, 2}}};
  EXPECT_EQ(checked_hex(m),
            "0A 0C 0A 01 70 1A 00 1A 01 61 22 02 74 77 "
            "1A 09 09 00 00 00 00 00 00 00 00 "
            "28 02 "
            "32 0F 0A 00 0A 0B 08 02 11 00 00 00 00 00 00 F0 3F "
            "3A 0A 12 00 12 06 08 03 12 02 01 02");
}

// Constraints written ahead into encoded_constraints give the bytes of the
// same constraints kept as records, and come before the records; a
// constraint appended alone gives its own encoding.
TEST(QeldEncode, ConstraintsEncodedAhead) {
  // Ids 0, 300, 600 and 900, together with parameter values of 200 characters, give field lengths
  // and ids of differing widths.
  std::vector<Constraint> all(4);
  for (std::size_t k = 0; k < all.size(); ++k) {
    all[k].id = 300 * k;
    all[k].equality = Equality::LessThanOrEqualToZero;
    all[k].function = Function::linear(Linear{{Term{k, -1.5}, Term{400, 2.0}}, 0.5 * k});
    all[k].parameters = {{"forall.i", std::to_string(k)}, {"forall.j", std::string(200, 'j')}};
    all[k].name = "c";
    all[k].subscripts = {static_cast<std::int64_t>(k), -1};
  }
  // Lengths of one, two and three bytes.
  all[0].parameters.clear();
  all[3].name = std::string(20000, 'n');
  Instance records;
  records.sense = Sense::Minimize;
  records.constraints = all;
  // ahead runs from 0, where every constraint is kept as a record, to 4, where every constraint is
  // written ahead into encoded_constraints. Each split must match the all-records Instance byte
  // for byte.
  for (std::size_t ahead = 0; ahead <= all.size(); ++ahead) {
    Instance split;
    split.sense = Sense::Minimize;
    for (std::size_t k = 0; k < ahead; ++k) append_constraint_field(split.encoded_constraints, all[k]);
    // The ptrdiff_t cast keeps iterator arithmetic free of sign-conversion warnings.
    split.constraints.assign(all.begin() + static_cast<std::ptrdiff_t>(ahead), all.end());
    EXPECT_EQ(checked_hex(split), checked_hex(records)) << ahead;
  }
  // Around the size where a constraint is written in two passes instead.
  for (std::size_t length = 900; length < 1100; ++length) {
    Instance one;
    one.constraints = {all[1]};
    one.constraints[0].name = std::string(length, 'b');
    std::string ahead;
    append_constraint_field(ahead, one.constraints[0]);
    EXPECT_EQ(hex(ahead), hex(encode(one))) << length;
    std::string alone;
    append_encoding(alone, one.constraints[0]);
    EXPECT_EQ(hex(alone), hex(encode(one.constraints[0]))) << length;
  }
  // Terms of every width, zero ids and zero coefficients among them, up to
  // and across that size.
  for (std::size_t count = 20; count < 120; ++count) {
    Constraint c = all[1];
    Linear l;
    for (std::size_t k = 0; k < count; ++k) {
      // Over k from 20 to 119, the id is 0 when k is a multiple of 9 and otherwise 2 to the power
      // k mod 64. For example, k = 18 gives id 0 with 27.0, k = 11 gives 2048 with -0.0, and k =
      // 14 gives 16384 with 0.0.
      const std::uint64_t id = k % 9 == 0 ? 0 : std::uint64_t{1} << (k % 64);
      const double coefficient = k % 7 == 0 ? 0.0 : k % 11 == 0 ? -0.0 : 1.5 * static_cast<double>(k);
      l.terms.push_back(Term{id, coefficient});
    }
    c.function = Function::linear(std::move(l));
    std::string alone;
    append_encoding(alone, c);
    EXPECT_EQ(hex(alone), hex(encode(c))) << count;
  }
}

// The measured length equals the bytes written for messages of every shape,
// including varints of every width and negative subscripts.
TEST(QeldEncode, LengthMatchesBytes) {
  // The fixed seed 11 makes every run draw the same messages.
  std::mt19937_64 rng(11);
  // Shifting a random 64-bit value right by a random 0 to 63 bits spreads ids over many bit
  // lengths, from zero up to full width.
  auto id = [&] { return rng() >> (rng() % 64); };
  auto value = [&] {
    // Signed zeros, -infinity and NaN are the values whose writing or skipping the length count
    // must track exactly.
    const double values[] = {0.0, -0.0, 1.5, -kInf, std::numeric_limits<double>::quiet_NaN()};
    return values[rng() % 5];
  };
  for (int round = 0; round < 500; ++round) {
    Instance m;
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
      DecisionVariable v;
      v.id = id();
      v.kind = static_cast<Kind>(rng() % 6);
      if (rng() % 2) v.bound = Bound{value(), value()};
      if (rng() % 2) v.name = std::string(rng() % 200, 'x');
      // Subscripts take either sign, so negative varints appear alongside positive ones.
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) v.subscripts.push_back(static_cast<std::int64_t>(id()) * (rng() % 2 ? 1 : -1));
      m.decision_variables.push_back(v);
      EXPECT_EQ(encoded_length(v), encode(v).size());
    }
    Function f;
    switch (rng() % 4) {
      case 0: f = Function::constant(value()); break;
      case 1: f = Function::linear(Linear{{Term{id(), value()}, Term{id(), value()}}, value()}); break;
      case 2: f = Function::quadratic(Quadratic{{id()}, {id()}, {value()}, rng() % 2 ? std::optional<Linear>(Linear{{Term{id(), value()}}, value()}) : std::nullopt}); break;
      default: f = Function::polynomial(Polynomial{{Monomial{{id(), id(), id()}, value()}, Monomial{{}, value()}}}); break;
    }
    EXPECT_EQ(encoded_length(f), encode(f).size());
    Constraint c;
    c.id = id();
    c.equality = Equality::EqualToZero;
    c.function = f;
    c.parameters = {{std::string(rng() % 150, 'k'), "1"}};
    EXPECT_EQ(encoded_length(c), encode(c).size());
    m.constraints.push_back(c);
    m.objective = f;
    EXPECT_EQ(encoded_length(m), encode(m).size());
    // plan_encoding must report the same total size as encoded_length for the same Instance.
    EncodePlan plan = plan_encoding(m);
    EXPECT_EQ(plan.size, encoded_length(m));
  }
}

}  // namespace
