/*
 * Tests a JSON reader through a two-field record Pair, which read_struct fills from either an
 * object or a positional array. Unknown members are skipped, even when nested a million levels
 * deep. Each failure carries class ValueError and a message with the line and column where reading
 * stopped. String escapes are decoded to UTF-8 bytes.
 */
#include "util/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using tw::json::Reader;

// A record of two fields, the first required, read from either form.
struct Pair {
  std::uint64_t count = 0;
  std::vector<double> values;
  // The form gives the struct's name for messages, its two field names, the field count, and the
  // mask 0b01 marking field 0, count, as required. read_struct calls the callback with each
  // field's index while the reader stands at its value. Field 0 reads an unsigned 64-bit integer
  // and the other reads an array of doubles, and any error is returned as is.
  static tw::Result<Pair> read_json(Reader& r) {
    static const char* const fields[] = {"count", "values"};
    static const tw::json::StructForm form{"struct Pair", fields, 2, 0b01};
    Pair out;
    tw::Status s = tw::json::read_struct(r, form, [&](std::size_t i) -> tw::Status {
      if (i == 0) {
        tw::Result<std::uint64_t> v = r.read_u64();
        if (!v.ok()) return std::move(v).error();
        out.count = *v;
        return tw::ok_status();
      }
      return tw::json::read_f64_array(r, out.values);
    });
    if (!s.ok()) return std::move(s).error();
    return out;
  }
};

TEST(JsonReader, ReadsBothForms) {
  struct Row {
    const char* text;
    std::uint64_t count;
    std::vector<double> values;
  };
  // The rows cover an object with UINT64_MAX, the array form, an unknown nested member skipped out
  // of order, and -0 accepted as count 0. They also cover a missing values field left empty and
  // 1e-400 and -1e-400 rounding to 0 and -0.
  const Row rows[] = {
      {R"({"count": 18446744073709551615, "values": [1, -2.5e-3, 1E2]})", UINT64_MAX, {1.0, -2.5e-3, 100.0}},
      {"[0,[]]", 0, {}},
      {" \n{\"values\":[0.1],\"other\":{\"a\":[[{}],\"\\\"]\"]},\"count\":-0}\t", 0, {0.1}},
      {R"({"count":3})", 3, {}},
      {"[7,[1e-400,-1e-400]]", 7, {0.0, -0.0}},
  };
  for (const Row& row : rows) {
    tw::Result<Pair> p = tw::json::read_text<Pair>(row.text);
    ASSERT_TRUE(p.ok()) << row.text << ": " << p.error().message;
    EXPECT_EQ(p->count, row.count) << row.text;
    EXPECT_EQ(p->values, row.values) << row.text;
  }
}

TEST(JsonReader, ErrorsSayWhereReadingStopped) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {"[1,[],2]", "trailing characters at line 1 column 6"},
      {"{}", "missing field `count` at line 1 column 2"},
      {"{\"count\":1,\n\"count\":2}", "duplicate field `count` at line 2 column 8"},
      {"{\"count\":1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      {"{\"count\":-1}", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {"{\"count\":18446744073709551616}", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 29"},
      {"{\"count\":1,\"values\":[null]}", "invalid type: null, expected f64 at line 1 column 25"},
      {"{\"count\":1,\"values\":[1e400]}", "number out of range at line 1 column 26"},
      {"\"x\"", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
      {"{\"count\":1} x", "trailing characters at line 1 column 13"},
      {"{\"count\":01}", "invalid number at line 1 column 10"},
      {"{\"count\":1,}", "trailing comma at line 1 column 12"},
      {"{\"count\" 1}", "expected `:` at line 1 column 10"},
      {"{\"count\":1", "EOF while parsing an object at line 1 column 10"},
      {"{\"a\":\"\\ud800\",\"count\":1}", "lone leading surrogate in hex escape at line 1 column 12"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // Each failure must carry class ValueError and the exact message, including its line and column.
  for (const Row& row : rows) {
    tw::Result<Pair> p = tw::json::read_text<Pair>(row.text);
    ASSERT_FALSE(p.ok()) << row.text;
    EXPECT_EQ(p.error().cls, tw::ErrorClass::ValueError);
    EXPECT_EQ(p.error().message, row.message) << row.text;
  }
}

// Skipping an unknown member walks any depth without recursion.
TEST(JsonReader, SkipsDeepNesting) {
  // One million open brackets followed by one million closing ones must be skipped, and count read
  // after them. The same brackets left unclosed must fail.
  const std::size_t depth = 1000000;
  std::string text = "{\"skip\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"count\":5}";
  tw::Result<Pair> p = tw::json::read_text<Pair>(text);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->count, 5u);
  std::string unclosed = "{\"skip\":" + std::string(depth, '[');
  EXPECT_FALSE(tw::json::read_text<Pair>(unclosed).ok());
}

TEST(JsonReader, StringEscapes) {
  Reader r(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  tw::Result<std::string> s = r.read_string();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
