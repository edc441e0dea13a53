/*
 * Tests an encoder and decoder for the protobuf wire format of a Header message whose body holds
 * one of several message kinds. The encoding tests compare exact bytes, check that an undersized
 * buffer is refused and that encoded_length matches the written size. The decoding tests check the
 * merge rules: the last scalar wins, messages merge, map entries and oneof members replace, and
 * packed and unpacked lists both read. They also check that unknown fields are skipped, groups
 * nest at most 100 deep and malformed input is refused, and that decoding then re-encoding gives
 * the same bytes. hex and unhex let every expected byte string be written as space-separated
 * lowercase hex.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "protobuf/message/wire.hpp"

namespace {

namespace pb = tw::pb;

// Writes each byte as two lowercase hex digits, with a single space between bytes. An empty input
// gives an empty string.
std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    // The high nibble comes first, so byte 0xac prints as "ac".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// "0a 24" -> bytes; spaces are ignored.
std::string unhex(const std::string& text) {
  std::string out;
  int pending = -1;
  for (char c : text) {
    if (c == ' ') continue;
    // Only digits and lowercase a to f give nibble values here, which matches what hex writes.
    int v = c <= '9' ? c - '0' : c - 'a' + 10;
    // The first nibble of each pair waits in pending until its partner arrives. A trailing odd
    // nibble is never written out.
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending << 4 | v));
      pending = -1;
    }
  }
  return out;
}

// encode appends to out and returns an empty optional on success. A failure is recorded by the
// EXPECT, and the bytes written so far are still returned.
std::string encoded(const pb::Header& h) {
  std::string out;
  EXPECT_FALSE(pb::encode(h, out).has_value());
  return out;
}

// Puts one message into the node's kind variant, so a case can build a node of any kind in one
// call.
pb::ExprNode node(auto message) {
  pb::ExprNode n;
  n.kind = message;
  return n;
}

// Only the body is set, so the header's id and version stay at their defaults. That is why these
// encodings begin directly with the body's key byte 0x32, which is field 6 with wire type 2 (6 <<
// 3 | 2).
pb::Header expr_header(std::vector<pb::ExprNode> nodes, pb::NodeId root = 0) {
  pb::Expr e;
  e.root_id = root;
  e.expr_nodes = std::move(nodes);
  pb::Header h;
  h.body.emplace<pb::field::kExpr>(std::move(e));
  return h;
}

pb::Header problem_header(pb::Problem p) {
  pb::Header h;
  h.body.emplace<pb::field::kProblem>(std::move(p));
  return h;
}

// A 36-byte id, so its length prefix is the single byte 0x24.
const std::string kId(36, 'a');
const std::string kIdHex = hex(kId);

TEST(WireEncoding, WritesExactlyTheStatedBytes) {
  // As the case labels show, NumberLit{2, v} is an integer literal v, and type 1 holds the raw
  // bits of a double.
  pb::Header three = expr_header({node(pb::NumberLit{2, 3})});
  three.id = kId;
  three.version = 1;
  // The Expr's own id is set too, so the id appears a second time inside the body.
  std::get<pb::field::kExpr>(three.body).id = kId;

  // Three maps that differ only in their entry. An empty key with a default value encodes as an
  // empty entry "2a 00". Key "c" with a default value writes only the key, and a value with a name
  // set writes a value field.
  pb::Problem empty_entry;
  empty_entry.constraints[""] = pb::Constraint{};
  pb::Problem named_entry;
  named_entry.constraints["c"] = pb::Constraint{};
  pb::Problem valued_entry;
  valued_entry.custom_penalty_terms["p"].name = "p";

  // The index with a condition id that is present and 0 must still write "10 00". The index
  // without one writes an empty Index.
  pb::ReductionOp with_condition;
  with_condition.kind = 1;
  with_condition.index = pb::Index{0, 0};
  pb::ReductionOp without_condition;
  without_condition.kind = 1;
  without_condition.index = pb::Index{};

  pb::Element over_range;
  over_range.name = "i";
  over_range.belong_to.emplace<pb::field::kRange>(pb::Range{0, 1});

  struct Case {
    const char* label;
    pb::Header header;
    std::string want;
  };
  const Case cases[] = {
      {"an integer literal 3 as the whole body", three,
       "0a 24 " + kIdHex + " 10 01 32 2e 0a 24 " + kIdHex + " 1a 06 0a 04 08 02 10 03"},
      {"integer -1 takes ten bytes", expr_header({node(pb::NumberLit{2, ~std::uint64_t{0}})}),
       "32 11 1a 0f 0a 0d 08 02 10 ff ff ff ff ff ff ff ff ff 01"},
      {"float 2.0", expr_header({node(pb::NumberLit{1, 0x4000000000000000})}),
       "32 10 1a 0e 0a 0c 08 01 10 80 80 80 80 80 80 80 80 40"},
      {"a negative enumeration is sign-extended", expr_header({node(pb::NumberLit{-1, 0})}),
       "32 0f 1a 0d 0a 0b 08 ff ff ff ff ff ff ff ff ff 01"},
      {"a present empty Expr", expr_header({}), "32 00"},
      {"a node with no kind", expr_header({pb::ExprNode{}}), "32 02 1a 00"},
      {"the root id is written unless 0", expr_header({}, 2), "32 02 10 02"},
      {"a packed list", expr_header({node(pb::CommutativeOp{1, {0, 1, 300}})}),
       "32 0c 1a 0a 3a 08 08 01 12 04 00 01 ac 02"},
      {"a present condition id 0 is written", expr_header({node(with_condition)}),
       "32 0a 1a 08 52 06 08 01 12 02 10 00"},
      {"an index without condition", expr_header({node(without_condition)}), "32 08 1a 06 52 04 08 01 12 00"},
      {"a oneof member at its field number", expr_header({node(over_range)}),
       "32 0b 1a 09 42 07 0a 01 69 22 02 10 01"},
      {"a map entry of empty key and default value", problem_header(empty_entry), "1a 02 2a 00"},
      {"a default map value is left out", problem_header(named_entry), "1a 05 2a 03 0a 01 63"},
      {"a map value that is not the default", problem_header(valued_entry),
       "1a 0a 32 08 0a 01 70 12 03 12 01 70"},
  };
  // In the first case the header is "0a 24" id, "10 01" version, then "32 2e" for a body of 46
  // bytes. The body is 2 + 36 bytes of id plus 2 + 6 bytes of node, and 2 + 36 + 2 + 2 + 46 gives
  // the 88 bytes checked next.
  for (const Case& c : cases) EXPECT_EQ(hex(encoded(c.header)), c.want) << c.label;
  EXPECT_EQ(encoded(three).size(), 88u);
}

TEST(WireEncoding, RefusesABufferTooSmallAndLeavesItUnchanged) {
  pb::Header h = expr_header({node(pb::NumberLit{2, 3})});
  std::string out = "xy";
  // The third argument limits the buffer's total size. Two bytes are already used, so 6 of the 8
  // remain against the 10 that the body needs.
  std::optional<pb::CapacityShortfall> shortfall = pb::encode(h, out, 8);
  ASSERT_TRUE(shortfall.has_value());
  EXPECT_EQ(shortfall->required, 10u);
  EXPECT_EQ(shortfall->remaining, 6u);
  // A refused encode leaves the existing contents untouched.
  EXPECT_EQ(out, "xy");
  // With room for 12, the 10 bytes are appended after "xy" (78 79).
  EXPECT_FALSE(pb::encode(h, out, 12).has_value());
  EXPECT_EQ(hex(out), "78 79 32 08 1a 06 0a 04 08 02 10 03");
}

TEST(WireEncoding, LengthsMatchTheWrittenBytes) {
  pb::Header h = expr_header({node(pb::NumberLit{2, 3}), node(pb::Placeholder{"x", 1})});
  EXPECT_EQ(pb::encoded_length(h), encoded(h).size());
  // The Expr alone is 2 bytes shorter than the header, which is the body's key byte plus its
  // one-byte length prefix.
  EXPECT_EQ(pb::encoded_length(std::get<pb::field::kExpr>(h.body)), encoded(h).size() - 2);
}

const pb::Expr& body_expr(const pb::Header& h) { return std::get<pb::field::kExpr>(h.body); }

TEST(WireDecoding, AcceptsAndReadsAsStated) {
  struct Case {
    const char* label;
    std::string input;
    std::function<void(const pb::Header&)> check;
  };
  const Case cases[] = {
      {"empty input", "", [](const pb::Header& h) {
         EXPECT_EQ(h.version, 0u);
         // Index 0 of the body variant means no body was read.
         EXPECT_EQ(h.body.index(), 0u);
       }},
      {"a version and no body", "10 01", [](const pb::Header& h) {
         EXPECT_EQ(h.version, 1u);
         EXPECT_EQ(h.body.index(), 0u);
       }},
      {"an empty Expr is present, root 0", "32 00", [](const pb::Header& h) {
         EXPECT_EQ(body_expr(h).root_id, 0u);
         EXPECT_TRUE(body_expr(h).expr_nodes.empty());
       }},
      {"a present condition id 0", "32 0a 1a 08 52 06 08 01 12 02 10 00", [](const pb::Header& h) {
         const auto& r = std::get<pb::field::kReductionOp>(body_expr(h).expr_nodes.at(0).kind);
         EXPECT_EQ(r.index->condition_id, std::optional<std::uint64_t>(0));
       }},
      {"no condition id", "32 08 1a 06 52 04 08 01 12 00", [](const pb::Header& h) {
         const auto& r = std::get<pb::field::kReductionOp>(body_expr(h).expr_nodes.at(0).kind);
         EXPECT_FALSE(r.index->condition_id.has_value());
       }},
      {"an undefined binary kind", "32 06 1a 04 32 02 08 09", [](const pb::Header& h) {
         const auto& b = std::get<pb::field::kBinaryOp>(body_expr(h).expr_nodes.at(0).kind);
         EXPECT_EQ(b.kind, 9);
         EXPECT_EQ(pb::kind_of(b), pb::BinaryKind::Unspecified);
       }},
      {"enumerations keep the low 32 bits", "32 0a 1a 08 0a 06 08 82 80 80 80 10", [](const pb::Header& h) {
         EXPECT_EQ(std::get<pb::field::kNumberLit>(body_expr(h).expr_nodes.at(0).kind).type, 2);
       }},
      {"a later body of another kind replaces", "22 02 12 00 32 02 10 01", [](const pb::Header& h) {
         EXPECT_EQ(body_expr(h).root_id, 1u);
       }},
      {"two Expr bodies merge", "32 07 0a 01 61 10 01 1a 00 32 07 0a 01 62 1a 02 0a 00", [](const pb::Header& h) {
         EXPECT_EQ(body_expr(h).id, "b");
         EXPECT_EQ(body_expr(h).root_id, 1u);
         ASSERT_EQ(body_expr(h).expr_nodes.size(), 2u);
         EXPECT_EQ(body_expr(h).expr_nodes[0].kind.index(), 0u);
         EXPECT_EQ(body_expr(h).expr_nodes[1].kind.index(), pb::field::kNumberLit);
       }},
      {"a later scalar wins", "10 01 10 05", [](const pb::Header& h) { EXPECT_EQ(h.version, 5u); }},
      {"a map entry replaces one of the same key",
       "1a 12 2a 07 0a 01 63 12 02 18 01 2a 07 0a 01 63 12 02 18 02", [](const pb::Header& h) {
         const auto& p = std::get<pb::field::kProblem>(h.body);
         ASSERT_EQ(p.constraints.size(), 1u);
         EXPECT_EQ(p.constraints.at("c").sense, 2);
       }},
      {"an empty map entry", "1a 02 2a 00", [](const pb::Header& h) {
         const auto& p = std::get<pb::field::kProblem>(h.body);
         ASSERT_EQ(p.constraints.size(), 1u);
         EXPECT_EQ(p.constraints.at(""), pb::Constraint{});
       }},
      {"a map entry under a varint key", "1a 02 28 00", [](const pb::Header& h) {
         EXPECT_EQ(std::get<pb::field::kProblem>(h.body).constraints.count(""), 1u);
       }},
      {"packed lists take elements one by one too", "32 0b 1a 09 3a 07 10 05 12 01 06 10 07",
       [](const pb::Header& h) {
         const auto& c = std::get<pb::field::kCommutativeOp>(body_expr(h).expr_nodes.at(0).kind);
         EXPECT_EQ(c.term_ids, (pb::NodeIds{5, 6, 7}));
       }},
      {"a oneof member replaces another", "32 0c 1a 0a 0a 02 08 02 12 04 0a 02 78 78", [](const pb::Header& h) {
         EXPECT_EQ(std::get<pb::field::kPlaceholder>(body_expr(h).expr_nodes.at(0).kind).name, "xx");
       }},
      {"a repeated singular message merges", "22 0a 22 04 0a 02 69 64 22 02 10 03", [](const pb::Header& h) {
         const auto& c = std::get<pb::field::kConstraint>(h.body);
         EXPECT_EQ(c.left->id, "id");
         EXPECT_EQ(c.left->root_id, 3u);
       }},
      {"unknown fields of every wire type are skipped",
       "32 1f 1a 1d 58 01 59 00 00 00 00 00 00 00 00 5a 01 00 5d 00 00 00 00 5b 58 01 5c 0a 04 08 02 18 07",
       [](const pb::Header& h) {
         const auto& n = std::get<pb::field::kNumberLit>(body_expr(h).expr_nodes.at(0).kind);
         EXPECT_EQ(n.type, 2);
         EXPECT_EQ(n.value, 0u);
       }},
      {"two encodings in a row", "0a 01 61 10 01 32 02 10 01 0a 01 62 10 02 32 02 10 02", [](const pb::Header& h) {
         EXPECT_EQ(h.id, "b");
         EXPECT_EQ(h.version, 2u);
         EXPECT_EQ(body_expr(h).root_id, 2u);
       }},
      {"a ten-byte varint ending in 1", "10 ff ff ff ff ff ff ff ff ff 01",
       [](const pb::Header& h) { EXPECT_EQ(h.version, ~std::uint64_t{0}); }},
      {"text in UTF-8", "0a 09 c3 a9 e2 82 ac f0 9f 98 80", [](const pb::Header& h) {
         EXPECT_EQ(h.id, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
       }},
  };
  for (const Case& c : cases) {
    tw::Result<pb::Header> r = pb::decode(unhex(c.input));
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().message;
    c.check(*r);
  }
}

// Opens depth groups of field 11 (0x5b, wire type 3), then closes them with matching end-group
// keys (0x5c).
std::string nested_groups(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "5b ";
  for (int i = 0; i < depth; ++i) out += "5c ";
  return out;
}

// 100 nested groups decode and 101 do not.
TEST(WireDecoding, NestingBudgetIsOneHundredLevels) {
  EXPECT_TRUE(pb::decode(unhex(nested_groups(100))).ok());
  EXPECT_FALSE(pb::decode(unhex(nested_groups(101))).ok());
  // A varint inside the hundredth group has no budget left.
  std::string inner;
  for (int i = 0; i < 100; ++i) inner += "5b ";
  inner += "58 01 ";
  for (int i = 0; i < 100; ++i) inner += "5c ";
  // A field inside the hundredth group needs one more level than the budget allows, so this fails
  // even though the groups alone fit.
  EXPECT_FALSE(pb::decode(unhex(inner)).ok());
}

TEST(WireDecoding, RefusesMalformedInput) {
  struct Case {
    const char* label;
    const char* input;
  };
  const Case cases[] = {
      {"varint cut off", "10"},
      {"varint of ten bytes ending above 1", "10 ff ff ff ff ff ff ff ff ff 02"},
      {"varint of eleven bytes", "10 ff ff ff ff ff ff ff ff ff ff 01"},
      {"key above 32 bits", "80 80 80 80 10 00"},
      {"wire type 6", "5e"},
      {"wire type 7", "5f"},
      {"field number 0", "02 00"},
      {"end-group key with no group open", "5c"},
      {"end-group key of another field", "5b 64"},
      {"group without its end", "5b 58 01"},
      {"length past the input", "0a 05 61"},
      {"fixed64 cut off", "59 00 00"},
      {"fixed32 cut off", "5d 00"},
      {"invalid UTF-8", "0a 01 ff"},
      {"overlong UTF-8", "0a 02 c0 80"},
      {"UTF-8 surrogate", "0a 03 ed a0 80"},
      {"UTF-8 above U+10FFFF", "0a 04 f4 90 80 80"},
      {"UTF-8 cut off", "0a 02 e2 82"},
      {"UTF-8 in a map key", "1a 05 2a 03 0a 01 ff"},
      {"a uint64 field as length-delimited", "12 01 05"},
      {"a string field as varint", "08 00"},
      {"a message field as varint", "30 00"},
      {"a packed field as fixed32", "32 09 1a 07 3a 05 15 00 00 00 00"},
      {"a nested message's last field runs past its length", "32 02 10 ff 01"},
      {"a packed list's last element runs past its length", "32 07 1a 05 3a 03 12 01 80"},
      {"a nested length past its parent's end", "32 02 1a 05 0a 00 00 00"},
  };
  // Every input in the table must fail to decode.
  for (const Case& c : cases) EXPECT_FALSE(pb::decode(unhex(c.input)).ok()) << c.label;
}

TEST(WireRoundTrip, DecodingAndEncodingAgainGivesTheSameBytes) {
  // Inputs already in the encoder's own byte order and default-omitting form, so re-encoding them
  // must give the input back exactly.
  const char* inputs[] = {
      "32 0a 1a 08 52 06 08 01 12 02 10 00",
      "32 0f 1a 0d 0a 0b 08 ff ff ff ff ff ff ff ff ff 01",
      "1a 05 2a 03 0a 01 63",
      "22 04 2a 00 32 00",
  };
  for (const char* input : inputs) {
    tw::Result<pb::Header> r = pb::decode(unhex(input));
    ASSERT_TRUE(r.ok()) << input;
    EXPECT_EQ(hex(encoded(*r)), input);
  }
  // Unknown fields are dropped on the way.
  tw::Result<pb::Header> r = pb::decode(unhex("10 01 58 07"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(hex(encoded(*r)), "10 01");
}

}  // namespace
