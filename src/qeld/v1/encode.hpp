#pragma once
// The wire encoding of the QELD v1 messages.
//
// A message is measured first and then written into one buffer of exactly its
// size, so the bytes can go straight into memory the caller owns (a Python
// bytes object) without growing or copying. Measuring records the length of
// every nested message and packed list on the way, in the order the writer
// meets them, so writing never measures a part again.
//
// Omissions follow proto3 with explicit presence: plain fields are left out
// when zero (a double when it compares equal to 0.0, so -0.0 too; NaN is
// written), fields with presence are written whenever present, whatever
// their value, and the set member of a Function is always written. Map
// entries come in the map's order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qeld/v1/messages.hpp"

namespace qeld::v1 {

// The measured encoding of one message: its size in bytes, and the lengths
// of its nested messages and packed lists in writing order.
struct EncodePlan {
  std::size_t size = 0;
  std::vector<std::size_t> lengths;
};

// The exact number of bytes of a message's encoding, computed without
// writing.
std::size_t encoded_length(const Instance& m);
std::size_t encoded_length(const Function& m);
std::size_t encoded_length(const Constraint& m);
std::size_t encoded_length(const DecisionVariable& m);

EncodePlan plan_encoding(const Instance& m);
EncodePlan plan_encoding(const Function& m);
EncodePlan plan_encoding(const Constraint& m);
EncodePlan plan_encoding(const DecisionVariable& m);

// Writes exactly plan.size() bytes to `out`; `plan` must come from the same
// message, unchanged since.
void write_encoding(const Instance& m, const EncodePlan& plan, std::uint8_t* out);
void write_encoding(const Function& m, const EncodePlan& plan, std::uint8_t* out);
void write_encoding(const Constraint& m, const EncodePlan& plan, std::uint8_t* out);
void write_encoding(const DecisionVariable& m, const EncodePlan& plan, std::uint8_t* out);

// Appends `m` to `out` as one `constraints` field of an Instance (key,
// length and encoding), as Instance::encoded_constraints holds them.
void append_constraint_field(std::string& out, const Constraint& m);
// Appends the encoding of `m` to `out`, as encode(m) gives it.
void append_encoding(std::string& out, const Constraint& m);

// The encoding as a byte string: the message without an outer key or length.
// A Function whose oneof is unset encodes as no bytes.
std::string encode(const Instance& m);
std::string encode(const Function& m);
std::string encode(const Constraint& m);
std::string encode(const DecisionVariable& m);

}  // namespace qeld::v1
